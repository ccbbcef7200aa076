#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/conversions.hpp"

namespace quirevane::infrastructure {

// The sixteen kinds of the application error, in their fixed order.
enum class AppErrorKind : std::uint8_t {
    Io,              // "I/O error: "; detail is the operating system's error text
    Request,         // "Request error: "; detail is the HTTP client's error text
    Processing,      // "Processing error: "
    FileOperation,   // "File operation error: "
    S3,              // "S3 operation error: "
    Config,          // "Configuration error: "
    Base64,          // "Base64 decode error: "; detail is the decoder's error text
    Json,            // "JSON serialization/deserialization error: "; detail is the JSON error text
    NotFound,        // "Not Found: "
    BadRequest,      // "Bad Request: "
    Internal,        // "Internal Error: "
    Network,         // "Network Error: "
    Authentication,  // "Authentication Error: "
    Auth,            // "Auth Error: "
    Api,             // "API Error: "
    Parse,           // "Parse Error: "
};

// The error value of the desktop program's own operations: a kind and its detail. For the
// source-error kinds (Io, Request, Base64, Json) the detail is that error's own display text.
struct AppError {
    AppErrorKind kind;
    std::string detail;

    friend bool operator==(const AppError&, const AppError&) = default;
};

// The kind's prefix followed by the detail, nothing after it.
std::string app_error_message(const AppError& error);

// The prefix alone, for example "Not Found: ".
std::string_view app_error_prefix(AppErrorKind kind);

// An operating-system error carried as an Io error.
AppError io_error_from(const std::error_code& code);

// Engine errors map kind by kind; a ZIP failure becomes FileOperation "Zip error: {}".
AppError app_error_from_converter_error(converter_core::ConverterError error);

}  // namespace quirevane::infrastructure

// fmt::format("Failed to save settings: {}", error) writes the display text.
template <>
struct fmt::formatter<quirevane::infrastructure::AppError> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const quirevane::infrastructure::AppError& error, FormatContext& context) const {
        return fmt::formatter<std::string_view>::format(quirevane::infrastructure::app_error_message(error),
                                                        context);
    }
};
