/*
 * Runs a cpp-httplib server on a thread of its own and hands control back only once the server
 * reports that it is running.
 */
#include "loopback_serving.hpp"

#include <stdexcept>

namespace quirevane::test_support {

void start_serving(httplib::Server& server, std::thread& serving) {
    // The thread keeps a reference, so `server` must outlive it and the caller must join
    // `serving`.
    serving = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
}

int serve_on_free_loopback_port(httplib::Server& server, std::thread& serving, const std::string& who) {
    const int port = server.bind_to_any_port("127.0.0.1");
    // Thrown before the thread starts, so there is nothing to join.
    if (port <= 0) throw std::runtime_error(who + ": cannot bind a loopback port");
    start_serving(server, serving);
    return port;
}

}  // namespace quirevane::test_support
