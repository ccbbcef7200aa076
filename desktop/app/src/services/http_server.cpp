#include "services/http_server.hpp"

#include <fmt/format.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <string_view>
#include <system_error>

#include "infrastructure/logging.hpp"
#include "services/request_guard.hpp"
#include "services/runtime_task_queue.hpp"

namespace quirevane::services {

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr char kListenHost[] = "127.0.0.1";
constexpr int kForbidden = 403;
// Holds one of the intake slots for as long as a request is served; `taken` is false when none was free.
class IntakeSlot {
public:
    IntakeSlot(std::atomic<std::size_t>& in_use, std::size_t limit) : in_use_(in_use) {
        taken = in_use_.fetch_add(1) < limit;
    }
    IntakeSlot(const IntakeSlot&) = delete;
    IntakeSlot& operator=(const IntakeSlot&) = delete;
    ~IntakeSlot() { in_use_.fetch_sub(1); }

    bool taken = false;

private:
    std::atomic<std::size_t>& in_use_;
};

struct Route {
    std::string_view path;
    std::string_view method;
};
constexpr std::array<Route, 4> kRoutes = {{
    {"/", "GET"},
    {"/health", "GET"},
    {"/api/tabs", "POST"},
    {"/api/urls", "POST"},
}};

// 0: the path is served with that method; 405 or 404 otherwise. HEAD is not a method of any route.
int route_status(std::string_view path, std::string_view method) {
    for (const Route& route : kRoutes) {
        if (route.path == path) return route.method == method ? 0 : 405;
    }
    return 404;
}

// Whether every Content-Length header, and every value of a comma-separated list in one, says
// the same length (also when there is none).
bool has_one_content_length(const Request& request) {
    std::optional<std::string> length;
    const std::size_t headers = request.get_header_value_count("Content-Length");
    for (std::size_t i = 0; i < headers; ++i) {
        const std::string value = request.get_header_value("Content-Length", i);
        for (std::size_t start = 0; start <= value.size();) {
            std::size_t end = value.find(',', start);
            if (end == std::string::npos) end = value.size();
            std::string_view item = std::string_view(value).substr(start, end - start);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
            if (length && *length != item) return false;
            length = std::string(item);
            start = end + 1;
        }
    }
    return true;
}

void add_cors_headers(const Request& request, Response& response) {
    response.set_header("Vary", "origin, access-control-request-method, access-control-request-headers");
    const std::string origin = request.get_header_value("Origin");
    if (response.status != kForbidden && is_extension_origin(origin) &&
        !response.has_header("Access-Control-Allow-Origin")) {
        response.set_header("Access-Control-Allow-Origin", origin);
    }
}

// A client that goes away mid-reply must not end the process.
void ignore_broken_pipes() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

BridgeServer::BridgeServer(shell::EventBus& events, BridgeOptions options, infrastructure::Runtime& runtime,
                           ConnectionLimits limits)
    : state_{events, std::move(options)}, runtime_(runtime), server_(limits) {
    server_.new_task_queue = [this] { return new RuntimeTaskQueue(runtime_); };
    // Plain SO_REUSEADDR: a restart may bind at once, but a port that a running program holds (a
    // second instance) stays refused. The library's default, SO_REUSEPORT, would share it.
    server_.set_socket_options([this](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listening_socket_ = socket;
    });
    // Replies go out in several writes; without this a kept-alive connection waits on delayed ACKs.
    server_.set_tcp_nodelay(true);
    server_.set_pre_routing_handler([this](const Request& request, Response& response) {
        route_request(request, response);
        return response.status > 0 ? HandlerResponse::Handled : HandlerResponse::Unhandled;
    });
    // A refusal reaches a client that waits for "100 Continue" before it sends any of the body.
    server_.set_expect_100_continue_handler([this](const Request& request, Response& response) {
        route_request(request, response);
        return response.status > 0 ? response.status : 100;
    });
    server_.set_post_routing_handler(add_cors_headers);
    server_.set_exception_handler([](const Request&, Response& response, std::exception_ptr) {
        response.status = 500;
        response.body.clear();
    });

    server_.Get("/", [](const Request&, Response& response) { handle_health(response); });
    server_.Get("/health", [](const Request&, Response& response) { handle_health(response); });
    // An intake route served while one of the intake slots is free, else refused with 503.
    const auto intake = [this, limits](auto receive) {
        return [this, limits, receive](const Request& request, Response& response,
                                       const httplib::ContentReader& content) {
            if (IntakeSlot slot(intake_requests_, limits.max_intake_requests); slot.taken) {
                receive(state_, request, response, content);
            } else {
                response.status = 503;
            }
        };
    };
    server_.Post("/api/tabs", intake(receive_tabs));
    server_.Post("/api/urls", intake(receive_urls));
    // The large limit; /api/urls reads its body itself with its own smaller one.
    server_.set_payload_max_length(kLargeBodyLimit);
}

void BridgeServer::route_request(const Request& request, Response& response) const {
    // Two Host headers could each be read by a different party; which one names this server is
    // unclear. Lengths that disagree leave the end of the body, and so the next request, unclear.
    if (request.get_header_value_count("Host") > 1 || !has_one_content_length(request)) {
        response.status = 400;
        response.set_header("Connection", "close");
        return;
    }
    const std::optional<std::string> origin =
        request.has_header("Origin") ? std::optional(request.get_header_value("Origin")) : std::nullopt;
    const GuardVerdict verdict =
        check_request({.method = request.method,
                       .host = request.get_header_value("Host"),
                       .origin = origin ? std::optional<std::string_view>(*origin) : std::nullopt,
                       .bound_port = bound_port_.load()});
    switch (verdict.action) {
        case GuardVerdict::Action::Refuse:
            response.status = verdict.status;
            // The body was not read: the connection cannot carry another request.
            response.set_header("Connection", "close");
            return;
        case GuardVerdict::Action::Preflight:
            response.status = verdict.status;
            response.set_header("Access-Control-Allow-Origin", *origin);
            if (request.has_header("Access-Control-Request-Method")) {
                response.set_header("Access-Control-Allow-Methods",
                                    request.get_header_value("Access-Control-Request-Method"));
            }
            if (request.has_header("Access-Control-Request-Headers")) {
                response.set_header("Access-Control-Allow-Headers",
                                    request.get_header_value("Access-Control-Request-Headers"));
            }
            return;
        case GuardVerdict::Action::Serve:
            if (const int status = route_status(request.path, request.method); status != 0) {
                response.status = status;
                response.set_header("Connection", "close");
            }
            return;
    }
}

std::expected<int, std::string> BridgeServer::bind(std::uint16_t port) {
    errno = 0;
    const int bound = port == 0 ? server_.bind_to_any_port(kListenHost)
                                : (server_.bind_to_port(kListenHost, port) ? static_cast<int>(port) : -1);
    if (bound <= 0) {
        const int error = errno;
        return std::unexpected(
            fmt::format("Failed to bind to {}:{}: {}", kListenHost, port,
                        error != 0 ? std::system_category().message(error) : "unknown error"));
    }
    // The library listens with a backlog of 5, which drops connections of a burst of requests;
    // listening again only enlarges the queue.
    ::listen(listening_socket_, SOMAXCONN);
    bound_port_ = bound;
    return bound;
}

void BridgeServer::serve() {
    ignore_broken_pipes();
    server_.listen_after_bind();
}

void BridgeServer::stop() {
    server_.stop();
}

std::expected<void, infrastructure::AppError> run_http_server(
    shell::EventBus& events, const infrastructure::UserSettingsState& settings, BridgeStatus* status,
    std::shared_ptr<HandOverPictures> pictures) {
    const std::uint16_t port = settings.get_settings().http_port;
    BridgeServer server(events, BridgeOptions{.pictures = std::move(pictures)});
    auto bound = server.bind(port);
    if (!bound) {
        if (status) status->failed(bridge_unreachable_text(port_bind_problem(port).value_or(bound.error())));
        return std::unexpected(
            infrastructure::AppError{infrastructure::AppErrorKind::Internal, bound.error()});
    }
    if (status) status->listening(*bound);
    // The address as configured, also when the system picked the port.
    const std::string address = fmt::format("{}:{}", kListenHost, port);
    print_console_line(fmt::format("🚀 HTTP server running on http://{}", address));
    infrastructure::log_target("quirevane::services::http_server")
        ->info("HTTP server running on http://{}", address);
    server.serve();
    return {};
}

void http_server_task(shell::EventBus& events, const infrastructure::UserSettingsState& settings,
                      BridgeStatus* status, std::shared_ptr<HandOverPictures> pictures) {
    if (auto served = run_http_server(events, settings, status, std::move(pictures)); !served) {
        infrastructure::log_target("quirevane")->error("HTTP server error: {}", served.error());
    }
}

}  // namespace quirevane::services
