/*
 * Keeps the result of the bridge's attempt to take its port, and tests whether a port on the
 * loopback address can be bound. The server side reports through listening or failed, which store
 * the result under the mutex and wake callers blocked in problem. The port test keeps nothing: it
 * binds a temporary socket each time it is asked.
 */
#include "services/bridge_status.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/owned_descriptor.hpp"

namespace quirevane::services {

void BridgeStatus::listening(int port) {
    {
        std::lock_guard lock(mutex_);
        attempt_ended_ = true;
        port_ = port;
    }
    ended_.notify_all();
}

void BridgeStatus::failed(std::string problem) {
    {
        std::lock_guard lock(mutex_);
        attempt_ended_ = true;
        problem_ = std::move(problem);
    }
    ended_.notify_all();
}

std::optional<std::string> BridgeStatus::problem(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a call made after the attempt ended returns at
    // once, and a spurious wake-up does not end the wait early.
    ended_.wait_for(lock, timeout, [this] { return attempt_ended_; });
    return problem_;
}

std::optional<int> BridgeStatus::listening_port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

std::optional<std::string> port_bind_problem(std::uint16_t port) {
    const common::OwnedDescriptor probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe)
        return fmt::format("port {} cannot be opened ({})", port, std::system_category().message(errno));
    const int on = 1;
    ::setsockopt(probe.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The probe closes its socket on return, so a free port is not reserved and another program
    // may still take it.
    if (::bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return std::nullopt;
    const int error = errno;
    if (error == EADDRINUSE) return fmt::format("port {} is in use", port);
    return fmt::format("port {} cannot be opened ({})", port, std::system_category().message(error));
}

std::string bridge_unreachable_text(const std::string& reason) {
    return fmt::format("The browser extension cannot reach Quirevane: {}. Change the port in Settings.",
                       reason);
}

std::optional<std::string> http_port_problem(std::int64_t port, std::optional<int> listening_port) {
    // Must come before the narrowing cast below: 74301 would wrap to 8765 and be tested as that
    // port.
    if (port < 1000 || port > 65535) return std::string("Port number must be between 1000-65535");
    // The bridge's own socket would make the bind test report this port as in use.
    if (listening_port && *listening_port == port) return std::nullopt;
    auto problem = port_bind_problem(static_cast<std::uint16_t>(port));
    if (problem) problem->front() = 'P';
    return problem;
}

}  // namespace quirevane::services
