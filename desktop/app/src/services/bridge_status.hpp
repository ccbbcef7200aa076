#pragma once

// Whether the browser-extension bridge could take its port, and whether a port could serve it:
// the window tells the user when the bridge cannot listen, and the settings page checks a port
// before it is saved.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quirevane::services {

// The bind attempt of start-up, set once by the server task and read by commands.
class BridgeStatus {
public:
    void listening(int port);
    void failed(std::string problem);

    // The text the window shows when the bridge could not listen; none when it listens. Waits up
    // to `timeout` for the attempt to end and answers none when it has not ended by then.
    std::optional<std::string> problem(std::chrono::milliseconds timeout) const;
    // The port the bridge listens on; none before it does or when it could not.
    std::optional<int> listening_port() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    bool attempt_ended_ = false;
    std::optional<int> port_;
    std::optional<std::string> problem_;
};

// Why `port` cannot be bound on 127.0.0.1 now ("port 8765 is in use"), none when it can. The
// socket is set up as the bridge's (address reuse on), so a closing connection does not count.
std::optional<std::string> port_bind_problem(std::uint16_t port);

// "The browser extension cannot reach Quirevane: {reason}. Change the port in Settings."
std::string bridge_unreachable_text(const std::string& reason);

// Why `port` cannot serve the bridge, for the settings page: outside 1000..65535 ("Port number
// must be between 1000-65535"), or a bind problem with its first letter raised; none when the
// port is free or is the one the bridge listens on.
std::optional<std::string> http_port_problem(std::int64_t port, std::optional<int> listening_port);

}  // namespace quirevane::services
