/*
 * Uploads a PDF to object storage through presigned addresses and returns an address to download
 * it from. The upload asks the service for a PUT address, streams the file to it, and makes a
 * second request for a GET address only when the first reply carried no download address. One HTTP
 * client, with a time-out chosen from the file size, serves all of these requests. Each step that
 * fails ends the upload with an AppError whose kind tells network, parsing, file and service
 * failures apart.
 */
#include "services/cloudflare_r2.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

#include "infrastructure/device_fingerprint.hpp"
#include "infrastructure/logging.hpp"
#include "services/service_address.hpp"

namespace quirevane::services {

namespace {

constexpr std::uint64_t large_upload_timeout_seconds = 600;

auto log() {
    return infrastructure::log_target("quirevane::services::cloudflare_r2");
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// Prefers the service's own words: error first, then message, and the HTTP status only when both
// are absent. It also serves replies with a 2xx status whose envelope says success is false.
std::string failure_text(const records::WorkerApiResponse& envelope, long status) {
    if (envelope.error) return *envelope.error;
    if (envelope.message) return *envelope.message;
    return "Worker presign request failed with status " + quirevane::common::status_with_reason(status);
}

}  // namespace

// The values are matched to the fields of UploadSettings by position. The last two are both plain
// second counts, so swapping them would still compile.
UploadSettings upload_settings_from(const infrastructure::AppConfig& config) {
    return {config.auth.landing_root, config.timeouts.file_upload_timeout,
            config.presigned_url.download_expires_seconds};
}

// The limit itself still counts as small: 104857600 bytes with 300 s configured keeps 300 s, while
// one byte more gets 600 s. A configured 900 s stays 900 s for both, as the larger value wins.
std::uint64_t upload_timeout_for(std::uint64_t size, std::uint64_t configured_seconds) {
    if (size <= large_upload_bytes) return configured_seconds;
    return std::max(configured_seconds, large_upload_timeout_seconds);
}

std::expected<records::WorkerPresignData, AppError> request_presigned_urls(
    const HttpClient& client, const std::string& presign_address, std::string_view key,
    std::string_view method, const std::optional<std::string>& token, std::uint64_t expires_in) {
    HttpRequest request;
    request.method = "POST";
    request.url = presign_address;
    request.headers.push_back({"Content-Type", "application/json"});
    if (token) request.headers.push_back({"Authorization", "Bearer " + *token});
    if (auto device_id = infrastructure::get_or_create_device_id())
        request.headers.push_back({"X-Device-ID", *device_id});
    // The method here is the one the address is to be signed for, "PUT" or "GET"; the request to
    // the service is a POST either way.
    const nlohmann::json body = {
        {"content_type", "application/pdf"}, {"expires_in", expires_in}, {"key", key}, {"method", method}};
    request.body = body.dump();

    auto reply = client.send(request);
    if (!reply) {
        if (reply.error().kind == quirevane::common::HttpError::Kind::Body)
            return std::unexpected(
                AppError{AppErrorKind::Network, "Failed to read presign response: " + reply.error().message});
        return std::unexpected(AppError{
            AppErrorKind::Network,
            fmt::format("Failed to request presigned URLs ({}): {}", method, reply.error().message)});
    }
    // Parsed before the status is checked, so that an error reply can supply its own text. An
    // error reply that does not parse is therefore reported as a Parse error, without its status.
    auto envelope = records::parse_presign_response(reply->body_text());
    if (!envelope)
        return std::unexpected(
            AppError{AppErrorKind::Parse, "Failed to parse presign response: " + envelope.error()});
    if (!is_success(reply->status) || !envelope->success)
        return std::unexpected(AppError{AppErrorKind::Api, failure_text(*envelope, reply->status)});
    if (!envelope->data) return std::unexpected(AppError{AppErrorKind::Api, "Presign response missing data"});
    return std::move(*envelope->data);
}

std::expected<std::string, AppError> upload_pdf_via_presigned_url(const std::filesystem::path& pdf_path,
                                                                  std::string_view key,
                                                                  const std::optional<std::string>& token,
                                                                  const UploadSettings& settings) {
    const std::string presign_address = joined_address(settings.service_base, "/api/r2/presign");

    // With an error code passed in, a missing or unreadable file becomes a FileOperation error
    // instead of an exception, before any request is sent.
    std::error_code stat_error;
    const std::uint64_t size = std::filesystem::file_size(pdf_path, stat_error);
    if (stat_error)
        return std::unexpected(
            AppError{AppErrorKind::FileOperation, "Failed to stat file for upload: " + stat_error.message()});
    const std::uint64_t timeout = upload_timeout_for(size, settings.upload_timeout_seconds);
    if (size > large_upload_bytes)
        log()->info("Large upload detected ({} MB); bumping timeout to {}s", size / 1'048'576, timeout);

    // The time-out is set on the client, so the presign requests run under the same limit as the
    // upload.
    auto client = build_http_client(std::chrono::seconds(timeout));
    if (!client) return std::unexpected(std::move(client.error()));

    auto presigned =
        request_presigned_urls(*client, presign_address, key, "PUT", token, settings.expires_seconds);
    if (!presigned) return std::unexpected(std::move(presigned.error()));
    if (!presigned->upload_url)
        return std::unexpected(AppError{AppErrorKind::Api, "Presign response missing upload_url"});
    // Refers into presigned, which must outlive the upload and its error text.
    const std::string& upload_url = *presigned->upload_url;

    auto body = quirevane::common::FileBody::open(pdf_path);
    if (!body)
        return std::unexpected(AppError{AppErrorKind::FileOperation,
                                        "Failed to open file for upload: " + body.error().message()});
    HttpRequest put;
    put.method = "PUT";
    put.url = upload_url;
    // The client sends "Content-Type" and then "Content-Length" with the file's size.
    auto reply = client->send_file(put, *body, "application/pdf");
    if (!reply)
        return std::unexpected(
            AppError{AppErrorKind::Network, "Failed to upload via presigned URL: " + reply.error().message});
    if (!is_success(reply->status)) {
        // The query of a presigned address carries its signature, so it is cut off before the
        // address goes into the error text.
        return std::unexpected(
            AppError{AppErrorKind::Api,
                     fmt::format("Upload via presigned URL failed with status {}. upload_url={}, body={}",
                                 quirevane::common::status_with_reason(reply->status),
                                 without_query(upload_url), reply->body_text())});
    }

    // Handed out only now, after storage has accepted the file, although it came with the PUT
    // reply.
    if (presigned->download_url) return std::move(*presigned->download_url);
    log()->info("Download URL missing in PUT response, requesting GET presigned URL...");
    // Signs the same key again, this time for reading. If this request fails, the whole call fails
    // even though the file is already stored.
    auto download =
        request_presigned_urls(*client, presign_address, key, "GET", token, settings.expires_seconds);
    if (!download) return std::unexpected(std::move(download.error()));
    if (!download->download_url)
        return std::unexpected(
            AppError{AppErrorKind::Api, "Presign response missing download_url even after GET request"});
    return std::move(*download->download_url);
}

}  // namespace quirevane::services
