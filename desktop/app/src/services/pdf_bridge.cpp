/*
 * Runs OCR on a PDF in two calls: the service issues a PDF token for the request, and the bridge
 * accepts that token with the same request and returns the result. The first failure ends the run,
 * without a retry. Its kind tells the stage: Network when no whole reply came, Parse when the
 * reply is no readable envelope, Api when the envelope reports a refusal or lacks its data.
 */
#include "services/pdf_bridge.hpp"

#include <chrono>

#include "engine/pdf_text.hpp"
#include "infrastructure/device_fingerprint.hpp"
#include "infrastructure/logging.hpp"
#include "records/json/json_io.hpp"
#include "records/ocr.hpp"
#include "records/pdf_service.hpp"
#include "services/service_address.hpp"
#include "services/worker_client.hpp"

namespace quirevane::services {

namespace {

// Limits how much of a bridge reply goes into the log; the full length is logged beside it.
constexpr std::size_t preview_bytes = 500;

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

AppError network(std::string text) {
    return AppError{AppErrorKind::Network, std::move(text)};
}
AppError api(std::string text) {
    return AppError{AppErrorKind::Api, std::move(text)};
}

// The caller's own token goes only to the service, and what comes back is the separate token for
// the bridge. A missing caller token or device id just leaves its header out, and the request is
// still sent.
std::expected<std::string, AppError> request_pdf_token(const HttpClient& client,
                                                       const records::OcrBridgeRequest& ocr_request,
                                                       const std::optional<std::string>& token,
                                                       const OcrSettings& settings) {
    HttpRequest request;
    request.method = "POST";
    request.url = joined_address(settings.service_base, "/api/pdf/token");
    request.headers.push_back({"Content-Type", "application/json"});
    if (token) request.headers.push_back({"Authorization", "Bearer " + *token});
    if (auto device_id = infrastructure::get_or_create_device_id())
        request.headers.push_back({"X-Device-ID", *device_id});
    // The same members as a plain object: its keys go out in alphabetical order.
    request.body = records::write_compact(records::to_value(ocr_request));

    auto reply = client.send(request);
    if (!reply) {
        // Both cases are Network errors; only the text tells a reply that broke off in its body
        // from a request that got none.
        if (reply.error().kind == quirevane::common::HttpError::Kind::Body)
            return std::unexpected(network("Failed to read PDF token response: " + reply.error().message));
        return std::unexpected(network("Failed to request PDF token: " + reply.error().message));
    }
    // Parsed before the status is looked at, so a 502 with an HTML page ends as a Parse error, not
    // as an Api error naming the status.
    auto envelope = records::parse_pdf_token_response(reply->body_text());
    if (!envelope)
        return std::unexpected(
            AppError{AppErrorKind::Parse, "Failed to parse PDF token response: " + envelope.error()});
    // Both must hold: a 200 whose envelope says success is false goes on to the error texts below.
    if (is_success(reply->status) && envelope->success) {
        if (!envelope->data) return std::unexpected(api("Worker token response missing data field"));
        return std::move(envelope->data->token);
    }
    // The envelope's own error comes first, then its message; the status is named only when both
    // are absent.
    if (envelope->error) return std::unexpected(api(*envelope->error));
    if (envelope->message) return std::unexpected(api(*envelope->message));
    return std::unexpected(api("Worker token request failed with status " +
                               quirevane::common::status_with_reason(reply->status)));
}

std::expected<records::MistralOcrResponse, AppError> call_bridge(const HttpClient& client,
                                                                 const records::OcrBridgeRequest& ocr_request,
                                                                 const std::string& pdf_token,
                                                                 const OcrSettings& settings) {
    HttpRequest request;
    request.method = "POST";
    request.url = joined_address(settings.bridge_base, "/api/ocr");
    request.headers.push_back({"Content-Type", "application/json"});
    request.headers.push_back({"Authorization", "Bearer " + pdf_token});
    request.body = records::write_compact(ocr_request);

    auto reply = client.send(request);
    if (!reply) {
        if (reply.error().kind == quirevane::common::HttpError::Kind::Body)
            return std::unexpected(network("Failed to read OCR bridge response: " + reply.error().message));
        return std::unexpected(network("Failed to call OCR bridge: " + reply.error().message));
    }
    const std::string text = reply->body_text();
    // Logged before parsing, so a reply that cannot be parsed still leaves its status and opening
    // text in the log.
    infrastructure::log_target("quirevane::services::pdf_bridge")
        ->info("OCR bridge response status={}, body_len={}, preview={}", reply->status, text.size(),
               converter_core::pdf::cut_at_character_boundary(text, preview_bytes));
    auto envelope = records::parse_ocr_bridge_response(text);
    if (!envelope)
        return std::unexpected(
            AppError{AppErrorKind::Parse, "Failed to parse OCR bridge response: " + envelope.error()});
    if (is_success(reply->status) && envelope->success) {
        if (!envelope->data) return std::unexpected(api("OCR bridge response missing data field"));
        return std::move(*envelope->data);
    }
    if (envelope->error) return std::unexpected(api(*envelope->error));
    return std::unexpected(
        api("OCR bridge request failed with status " + quirevane::common::status_with_reason(reply->status)));
}

}  // namespace

// Filled by position, so the order must match the fields of OcrSettings. The two addresses are
// both strings, and swapping them would still compile.
OcrSettings ocr_settings_from(const infrastructure::AppConfig& config) {
    return {config.auth.landing_root, config.pdf.ocr_bridge_url, config.timeouts.http_request_timeout,
            config.pdf.include_images};
}

std::expected<records::MistralOcrResponse, AppError> request_ocr(const std::string& download_url,
                                                                 const std::vector<std::uint32_t>& pages,
                                                                 const std::optional<std::string>& token,
                                                                 const OcrSettings& settings) {
    // Applies to each request separately: with 30 seconds set, the two calls together may take
    // about 60.
    const auto timeout = std::chrono::seconds(settings.request_timeout_seconds);
    auto token_client = build_http_client(timeout);
    if (!token_client) return std::unexpected(std::move(token_client.error()));
    // Built before the token is requested, so a client that cannot be built fails the run before
    // anything is sent.
    auto bridge_client = build_http_client(timeout);
    if (!bridge_client) return std::unexpected(std::move(bridge_client.error()));

    // One object serves both calls, so the token is requested for exactly the address, pages and
    // image choice that the bridge then receives.
    const records::OcrBridgeRequest ocr_request{download_url, pages, settings.include_images, "default"};
    auto pdf_token = request_pdf_token(*token_client, ocr_request, token, settings);
    if (!pdf_token) return std::unexpected(std::move(pdf_token.error()));
    return call_bridge(*bridge_client, ocr_request, *pdf_token, settings);
}

}  // namespace quirevane::services
