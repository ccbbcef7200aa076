#pragma once

// Addresses whose fetch fails at once without anything leaving the machine.

#include <string>

namespace quirevane::test_support {

// A loopback port bound but not listening, so that every connection to it is refused, for as
// long as it lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path` ("/a/b").
    std::string url(const std::string& path) const;

private:
    int socket_;
    int port_ = 0;
};

// A host name that fails to resolve without any query leaving the machine: its first label is
// longer than DNS allows, so the resolver refuses it before asking anyone. `number` tells names
// apart.
std::string unresolvable_host(int number = 0);

}  // namespace quirevane::test_support
