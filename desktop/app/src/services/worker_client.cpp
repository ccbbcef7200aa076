/*
 * Prepares and sends requests to the online service. A client is made from an HttpClient, the
 * configured base address and, when it can be had, the installation id; the request builders join
 * address, headers and body, and send hands the result to the HTTP client. The builders and send
 * change nothing in the client, and a missing id only leaves out its header or gives a JSON null.
 */
#include "services/worker_client.hpp"

#include "infrastructure/config.hpp"
#include "infrastructure/device_fingerprint.hpp"
#include "infrastructure/logging.hpp"

namespace quirevane::services {

std::expected<HttpClient, AppError> build_http_client(std::chrono::nanoseconds timeout) {
    quirevane::common::HttpClientOptions options;
    options.timeout = timeout;
    auto client = HttpClient::create(std::move(options));
    if (!client) {
        return std::unexpected(
            AppError{AppErrorKind::Network, "Failed to build HTTP client: " + client.error()});
    }
    // The client is moved out by itself because the two results carry different error types.
    return std::move(*client);
}

WorkerClient make_worker_client(HttpClient http) {
    const auto log = infrastructure::log_target("quirevane::services::worker_client");
    WorkerClient client{.base_address = infrastructure::get_config().auth.landing_root,
                        .device_id = {},
                        .http = std::move(http)};
    if (auto id = infrastructure::get_or_create_device_id()) {
        // The whole id goes only to the service; the log shows it masked.
        log->info("当前设备 ID: {}", infrastructure::mask_device_id(*id));
        // Moved only after the log line above has read the id.
        client.device_id = std::move(*id);
    } else {
        log->warn("Failed to generate device fingerprint: {}", id.error());
    }
    return client;
}

std::string WorkerClient::address(std::string_view path) const {
    return base_address + std::string(path);
}

nlohmann::json WorkerClient::device_id_value() const {
    // Parentheses, not braces: a braced json initialiser may turn the text into a one-element
    // array.
    return device_id ? nlohmann::json(*device_id) : nlohmann::json(nullptr);
}

HttpRequest WorkerClient::json_request(std::string method, std::string_view path,
                                       const nlohmann::json& body) const {
    HttpRequest request{
        .method = std::move(method), .url = address(path), .headers = {}, .query = {}, .body = body.dump()};
    request.headers.push_back({"Content-Type", "application/json"});
    if (device_id) request.headers.push_back({"X-Device-ID", *device_id});
    return request;
}

HttpRequest WorkerClient::bodiless_request(std::string method, std::string_view path) const {
    HttpRequest request{
        .method = std::move(method), .url = address(path), .headers = {}, .query = {}, .body = {}};
    if (device_id) request.headers.push_back({"X-Device-ID", *device_id});
    return request;
}

std::expected<HttpReply, AppError> WorkerClient::send(const HttpRequest& request) const {
    // A reply with an error status such as 404 also counts as success here; handle_worker_response
    // judges the status.
    auto reply = http.send(request);
    if (!reply) return std::unexpected(AppError{AppErrorKind::Network, std::move(reply.error().message)});
    return std::move(*reply);
}

}  // namespace quirevane::services
