#pragma once

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/net/http_client.hpp"
#include "common/net/reason_phrase.hpp"
#include "infrastructure/app_error.hpp"

namespace quirevane::services {

using infrastructure::AppError;
using infrastructure::AppErrorKind;
// The service is spoken to with the engine's HTTP client.
using quirevane::common::HttpClient;
using quirevane::common::HttpHeader;
using quirevane::common::HttpReply;
using quirevane::common::HttpRequest;

// An HTTP client with this total time-out per request and the system proxy settings; fails with
// Network "Failed to build HTTP client: {}".
std::expected<HttpClient, AppError> build_http_client(std::chrono::nanoseconds timeout);

// The client of the online service.
struct WorkerClient {
    std::string base_address;              // taken verbatim from the configuration
    std::optional<std::string> device_id;  // the installation id, when it could be obtained
    HttpClient http;

    // base_address immediately followed by `path` (which begins with "/").
    std::string address(std::string_view path) const;
    // The installation id as a JSON value: its text, or null when unknown.
    nlohmann::json device_id_value() const;

    // A request with the compact JSON body (keys in ascending byte order), "Content-Type" and then
    // "X-Device-ID" when the id is known.
    HttpRequest json_request(std::string method, std::string_view path, const nlohmann::json& body) const;
    // A request without a body, with "X-Device-ID" when the id is known.
    HttpRequest bodiless_request(std::string method, std::string_view path) const;

    // Sends with the shared client; a request that gets no reply is Network with the client's
    // description.
    std::expected<HttpReply, AppError> send(const HttpRequest& request) const;
};

// The service client as start-up makes it: the base address from `landing_root` of the
// configuration and the installation id, or none (logged at warn) when it cannot be obtained.
WorkerClient make_worker_client(HttpClient http);

// The reply rule. `parse` reads the body text as the operation's ApiResponse envelope (members
// `success`, `data`, `error`) or gives the reader's error text. Returns the envelope's data, or:
// 2xx: Parse "JSON parse error: {}", Api "No data in response", Api `error` / "Unknown error";
// other statuses: Api "HTTP {}: {}" (status, body), Api `error`, Api "HTTP {}" (status).
template <class Parse>
using EnvelopeOf = std::remove_cvref_t<decltype(*std::declval<Parse&>()(std::string_view{}))>;
template <class Parse>
using EnvelopeDataOf = typename decltype(EnvelopeOf<Parse>::data)::value_type;

template <class Parse>
std::expected<EnvelopeDataOf<Parse>, AppError> handle_worker_response(const HttpReply& reply, Parse parse) {
    const std::string text = reply.body_text();
    auto envelope = parse(std::string_view(text));
    if (reply.status >= 200 && reply.status <= 299) {
        if (!envelope)
            return std::unexpected(AppError{AppErrorKind::Parse, "JSON parse error: " + envelope.error()});
        if (envelope->success) {
            if (envelope->data) return std::move(*envelope->data);
            return std::unexpected(AppError{AppErrorKind::Api, "No data in response"});
        }
        return std::unexpected(AppError{AppErrorKind::Api, envelope->error.value_or("Unknown error")});
    }
    const std::string status = quirevane::common::status_with_reason(reply.status);
    if (!envelope) return std::unexpected(AppError{AppErrorKind::Api, "HTTP " + status + ": " + text});
    if (envelope->error) return std::unexpected(AppError{AppErrorKind::Api, *envelope->error});
    return std::unexpected(AppError{AppErrorKind::Api, "HTTP " + status});
}

}  // namespace quirevane::services
