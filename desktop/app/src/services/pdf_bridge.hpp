#pragma once

// The OCR of an uploaded PDF: a PDF token from the service, then one request to the PDF bridge.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/app_error.hpp"
#include "infrastructure/config.hpp"
#include "records/ocr.hpp"

namespace quirevane::services {

using infrastructure::AppError;

// What the OCR requests read of the configuration.
struct OcrSettings {
    std::string service_base;                 // `landing_root`, verbatim
    std::string bridge_base;                  // `ocr_bridge_url`, verbatim
    std::uint64_t request_timeout_seconds{};  // `http_request_timeout`
    bool include_images = true;
};

OcrSettings ocr_settings_from(const infrastructure::AppConfig& config);

// POST /api/pdf/token to the service (bearer token when held, installation id when known), then
// POST /api/ocr to the bridge with the PDF token; the bridge's OCR result.
std::expected<records::MistralOcrResponse, AppError> request_ocr(const std::string& download_url,
                                                                 const std::vector<std::uint32_t>& pages,
                                                                 const std::optional<std::string>& token,
                                                                 const OcrSettings& settings);

}  // namespace quirevane::services
