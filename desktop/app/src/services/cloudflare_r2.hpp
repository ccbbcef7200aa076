#pragma once

// The PDF's way into object storage: presigned addresses asked of the service, and one streamed
// PUT of the file to the upload address.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infrastructure/app_error.hpp"
#include "infrastructure/config.hpp"
#include "records/pdf_service.hpp"
#include "services/worker_client.hpp"

namespace quirevane::services {

// What the upload reads of the configuration.
struct UploadSettings {
    std::string service_base;                // `landing_root`, verbatim
    std::uint64_t upload_timeout_seconds{};  // `file_upload_timeout`
    std::uint64_t expires_seconds{};         // `download_expires_seconds`, for PUT and GET alike
};

UploadSettings upload_settings_from(const infrastructure::AppConfig& config);

// Files larger than this (100 MiB) get at least 600 s.
inline constexpr std::uint64_t large_upload_bytes = 104'857'600;

// The upload time-out for a file of `size` bytes.
std::uint64_t upload_timeout_for(std::uint64_t size, std::uint64_t configured_seconds);

// POSTs {content_type, expires_in, key, method} to the presign address with the bearer token
// (when held) and the installation id (when known).
std::expected<records::WorkerPresignData, AppError> request_presigned_urls(
    const HttpClient& client, const std::string& presign_address, std::string_view key,
    std::string_view method, const std::optional<std::string>& token, std::uint64_t expires_in);

// Uploads the file under `key` and gives its presigned download address. The body is streamed
// from the file; storage gets neither the token nor the installation id.
std::expected<std::string, AppError> upload_pdf_via_presigned_url(const std::filesystem::path& pdf_path,
                                                                  std::string_view key,
                                                                  const std::optional<std::string>& token,
                                                                  const UploadSettings& settings);

}  // namespace quirevane::services
