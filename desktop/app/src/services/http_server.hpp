#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "infrastructure/app_error.hpp"
#include "infrastructure/runtime.hpp"
#include "infrastructure/settings.hpp"
#include "services/bounded_server.hpp"
#include "services/bridge_intake.hpp"
#include "services/bridge_status.hpp"
#include "shell/event_bus.hpp"

namespace quirevane::services {

// The local HTTP server of the browser-extension bridge, on 127.0.0.1 only: GET / and /health,
// POST /api/tabs and /api/urls; Host checked against the bound port (given twice: 400), web origins
// refused with 403 before any body is read, CORS headers for browser-extension origins only. A
// Content-Length that is not one plain number is refused with 400, one over the route's limit with
// 413, both at once. At most limits.max_intake_requests intake requests are served at once, and
// their bodies may hold at most limits.max_body_bytes_in_flight together, beside the room kept for
// small bodies (others: 503 before the body is read, and before "100 Continue" for a client that
// asks for it, unless transfers behind the loopback pace are cut to make way); a body not in by
// limits.body_deadline, cut to make way or that stops coming is refused (408). Connections are
// bounded by BoundedServer.
class BridgeServer {
public:
    BridgeServer(shell::EventBus& events, BridgeOptions options = {},
                 infrastructure::Runtime& runtime = infrastructure::runtime(), ConnectionLimits limits = {});
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Binds 127.0.0.1:<port> (0: the system picks one) and gives the port bound, or the error
    // detail "Failed to bind to 127.0.0.1:<port>: <system error>".
    std::expected<int, std::string> bind(std::uint16_t port);
    // Serves until stop(); each connection is a task of the run time.
    void serve();
    void stop();
    // The connections and intake requests served now, and the transfers cut so far.
    TransferTally transfers();

private:
    void route_request(const httplib::Request& request, httplib::Response& response) const;
    // An intake slot and room for the request's body, held until it is answered; else the refusal.
    bool admit_intake(const httplib::Request& request, httplib::Response& response);

    HttpServerState state_;
    infrastructure::Runtime& runtime_;
    BoundedServer server_;
    std::atomic<int> bound_port_{0};
    int listening_socket_ = -1;
};

// The server task: reads http_port from the settings, binds, prints and logs the address, and
// serves until the process ends. Ends only when binding fails, with Internal "Failed to bind to
// {}: {}". The outcome of the bind goes into `status` when one is given; received pictures are
// held in `pictures` when one is given.
std::expected<void, infrastructure::AppError> run_http_server(
    shell::EventBus& events, const infrastructure::UserSettingsState& settings,
    BridgeStatus* status = nullptr, std::shared_ptr<HandOverPictures> pictures = nullptr);

// What start-up spawns: run_http_server, with a failure logged as "HTTP server error: {}" (target
// quirevane). The application runs on without the bridge then, and `status` holds what the window
// tells the user.
void http_server_task(shell::EventBus& events, const infrastructure::UserSettingsState& settings,
                      BridgeStatus* status = nullptr, std::shared_ptr<HandOverPictures> pictures = nullptr);

}  // namespace quirevane::services
