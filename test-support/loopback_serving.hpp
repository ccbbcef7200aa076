#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace quirevane::test_support {

// Runs the accept loop of `server`, already bound to a port, on `serving` and returns once it
// runs: stop() does nothing to a server whose accept loop has not begun.
void start_serving(httplib::Server& server, std::thread& serving);

// Binds `server` to a free port on 127.0.0.1, starts it and returns the port; throws naming `who`
// when no port can be bound.
int serve_on_free_loopback_port(httplib::Server& server, std::thread& serving, const std::string& who);

}  // namespace quirevane::test_support
