#pragma once

// Reports of failed PDF conversions to the service, sent in the background: fire and forget.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "infrastructure/app_error.hpp"
#include "infrastructure/runtime.hpp"

namespace quirevane::services {

struct PdfErrorReport {
    std::string stage;       // "extract" (step 1) or "resume" (step 2)
    std::string error_kind;  // pdf_error_kind of the error's kind
    std::string error_message;
    std::optional<std::uint32_t> pdf_pages;
};

// Where and as what the report is sent.
struct ErrorLogSettings {
    std::string service_base;  // `landing_root`, verbatim
    std::string app_version;
};

// The fixed word of each error kind; both authentication kinds are "auth".
std::string_view pdf_error_kind(infrastructure::AppErrorKind kind);

// POSTs the report to /api/pdf/error-log with a 5 s time-out; any failure is logged at debug
// and dropped.
void upload_pdf_error_log(const ErrorLogSettings& settings, const PdfErrorReport& report);

// Runs upload_pdf_error_log as a detached task and returns at once.
void spawn_pdf_error_log(infrastructure::Runtime& runtime, ErrorLogSettings settings, PdfErrorReport report);

}  // namespace quirevane::services
