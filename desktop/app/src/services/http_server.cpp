#include "services/http_server.hpp"

#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "infrastructure/logging.hpp"
#include "services/body_deadline.hpp"
#include "services/request_guard.hpp"
#include "services/runtime_task_queue.hpp"

namespace quirevane::services {

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr char kListenHost[] = "127.0.0.1";
constexpr int kForbidden = 403;
struct Route {
    std::string_view path;
    std::string_view method;
    std::size_t body_limit;
};
constexpr std::array<Route, 4> kRoutes = {{
    {"/", "GET", kLargeBodyLimit},
    {"/health", "GET", kLargeBodyLimit},
    {"/api/tabs", "POST", kLargeBodyLimit},
    {"/api/urls", "POST", kUrlsBodyLimit},
}};

bool is_intake_route(std::string_view path) {
    return path == "/api/tabs" || path == "/api/urls";
}

const Route* route_of(std::string_view path) {
    for (const Route& route : kRoutes) {
        if (route.path == path) return &route;
    }
    return nullptr;
}

DeclaredLength declared_length_of(const Request& request) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < request.get_header_value_count("Content-Length"); ++i)
        values.push_back(request.get_header_value("Content-Length", i));
    return declared_length(values);
}

// What a request may hold of the budget of bodies: the length it declares, or its route's whole
// limit when the length is not known before the body is read (a body in chunks or until the end
// of the connection).
std::size_t body_reservation(const Request& request) {
    const Route* route = route_of(request.path);
    const std::size_t limit = route ? route->body_limit : kLargeBodyLimit;
    const DeclaredLength declared = declared_length_of(request);
    if (request.has_header("Transfer-Encoding") || declared.kind != DeclaredLength::Kind::Length)
        return limit;
    return static_cast<std::size_t>(std::min<std::uint64_t>(declared.length, limit));
}

// The preflight's answer repeats what the request asks for, when that is made of tokens.
bool preflight_values_are_tokens(const Request& request) {
    const auto absent_or = [&](const char* header, bool (*is_valid)(std::string_view)) {
        return !request.has_header(header) || is_valid(request.get_header_value(header));
    };
    return absent_or("Access-Control-Request-Method", is_request_method_value) &&
           absent_or("Access-Control-Request-Headers", is_request_headers_value);
}

void refuse_at_once(Response& response, int status) {
    response.status = status;
    // The body was not read: the connection cannot carry another request.
    response.set_header("Connection", "close");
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
    // A refusal reaches a client that waits for "100 Continue" before it sends any of the body,
    // also when the intake has no room for its body now. Room found here is held for the body.
    server_.set_expect_100_continue_handler([this](const Request& request, Response& response) {
        route_request(request, response);
        if (response.status <= 0 && is_intake_route(request.path)) admit_intake(request, response);
        return response.status > 0 ? response.status : 100;
    });
    server_.set_post_routing_handler(add_cors_headers);
    server_.set_exception_handler([](const Request&, Response& response, std::exception_ptr) {
        response.status = 500;
        response.body.clear();
    });

    server_.Get("/", [](const Request&, Response& response) { handle_health(response); });
    server_.Get("/health", [](const Request&, Response& response) { handle_health(response); });
    // An intake route served while one of the intake slots is free and the budget of bodies has
    // room for this one (made by cutting transfers behind the loopback pace when needed), else
    // refused with 503 before any of the body is read. The room is held until the request is
    // answered. A body not in by its deadline, cut to make way or that stopped coming is refused
    // with 408.
    const auto intake = [this, limits](auto receive) {
        return [this, limits, receive](const Request& request, Response& response,
                                       const httplib::ContentReader& content) {
            if (!admit_intake(request, response)) return;
            Transfer& transfer = served_transfer();
            const struct IntakeEnd {
                TransferBoard& transfers;
                Transfer& transfer;
                ~IntakeEnd() { transfers.end_intake(transfer); }
            } end{server_.transfers(), transfer};
            BodyDeadline deadline(std::chrono::steady_clock::now() + limits.body_deadline);
            receive(state_, request, response, deadline.guard(content));
            // A body that stopped coming is answered like one cut to make way: the sender may
            // send it again.
            if (transfer.was_cut() || transfer.fell_behind()) {
                refuse_cut_upload(response);
            } else if (deadline.passed()) {
                refuse_late_upload(response, limits.body_deadline);
            }
        };
    };
    server_.Post("/api/tabs", intake(receive_tabs));
    server_.Post("/api/urls", intake(receive_urls));
    // The large limit; /api/urls reads its body itself with its own smaller one.
    server_.set_payload_max_length(kLargeBodyLimit);
}

bool BridgeServer::admit_intake(const Request& request, Response& response) {
    switch (server_.transfers().admit_intake(served_transfer(), body_reservation(request))) {
        case TransferBoard::IntakeAdmission::Admitted:
            return true;
        case TransferBoard::IntakeAdmission::NoSlot:
            refuse_at_once(response, 503);
            return false;
        case TransferBoard::IntakeAdmission::NoRoom:
            refuse_busy_upload(response);
            return false;
    }
    return false;
}

void BridgeServer::route_request(const Request& request, Response& response) const {
    // Two Host headers could each be read by a different party; which one names this server is
    // unclear. A length that is not one plain number leaves the end of the body, and so the next
    // request, unclear.
    const DeclaredLength length = declared_length_of(request);
    if (request.get_header_value_count("Host") > 1 || length.kind == DeclaredLength::Kind::Malformed)
        return refuse_at_once(response, 400);
    const std::optional<std::string> origin =
        request.has_header("Origin") ? std::optional(request.get_header_value("Origin")) : std::nullopt;
    const GuardVerdict verdict =
        check_request({.method = request.method,
                       .host = request.get_header_value("Host"),
                       .origin = origin ? std::optional<std::string_view>(*origin) : std::nullopt,
                       .bound_port = bound_port_.load()});
    switch (verdict.action) {
        case GuardVerdict::Action::Refuse:
            return refuse_at_once(response, verdict.status);
        case GuardVerdict::Action::Preflight:
            if (!preflight_values_are_tokens(request)) return refuse_at_once(response, 400);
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
        case GuardVerdict::Action::Serve: {
            const Route* route = route_of(request.path);
            // HEAD is not a method of any route.
            if (!route) return refuse_at_once(response, 404);
            if (route->method != request.method) return refuse_at_once(response, 405);
            if (length.kind == DeclaredLength::Kind::TooLarge ||
                (length.kind == DeclaredLength::Kind::Length && length.length > route->body_limit)) {
                refuse_at_once(response, 413);
                response.set_content(body_too_large_text(route->body_limit), "text/plain; charset=utf-8");
            }
            return;
        }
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

TransferTally BridgeServer::transfers() {
    return server_.transfers().tally();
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
