#pragma once

#include <filesystem>

#include "scratch_folder.hpp"

namespace quirevane::test_support {

// A certificate authority made for one test with the openssl tool, and a server certificate it
// issued for 127.0.0.1, so a client trusts a loopback HTTPS server through this authority alone.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();

    std::filesystem::path authority_certificate() const { return folder_.path() / "ca.pem"; }
    std::filesystem::path server_certificate() const { return folder_.path() / "server.pem"; }
    std::filesystem::path server_key() const { return folder_.path() / "server.key"; }

private:
    ScratchFolder folder_{"quirevane-ca"};
};

}  // namespace quirevane::test_support
