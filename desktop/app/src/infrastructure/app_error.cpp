/*
 * Turns the program's error values into display text and brings errors from the operating system
 * and the conversion engine into the same form. The kind alone decides the prefix, and the detail
 * is stored without it, so the prefix is added once, when the message is built.
 */
#include "infrastructure/app_error.hpp"

#include <utility>

namespace quirevane::infrastructure {

std::string_view app_error_prefix(AppErrorKind kind) {
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a newly added kind. The empty text after it serves only a value outside the enumeration.
    switch (kind) {
        case AppErrorKind::Io:
            return "I/O error: ";
        case AppErrorKind::Request:
            return "Request error: ";
        case AppErrorKind::Processing:
            return "Processing error: ";
        case AppErrorKind::FileOperation:
            return "File operation error: ";
        case AppErrorKind::S3:
            return "S3 operation error: ";
        case AppErrorKind::Config:
            return "Configuration error: ";
        case AppErrorKind::Base64:
            return "Base64 decode error: ";
        case AppErrorKind::Json:
            return "JSON serialization/deserialization error: ";
        case AppErrorKind::NotFound:
            return "Not Found: ";
        case AppErrorKind::BadRequest:
            return "Bad Request: ";
        case AppErrorKind::Internal:
            return "Internal Error: ";
        case AppErrorKind::Network:
            return "Network Error: ";
        case AppErrorKind::Authentication:
            return "Authentication Error: ";
        case AppErrorKind::Auth:
            return "Auth Error: ";
        case AppErrorKind::Api:
            return "API Error: ";
        case AppErrorKind::Parse:
            return "Parse Error: ";
    }
    return "";
}

std::string app_error_message(const AppError& error) {
    // NotFound with the detail "report.pdf" becomes "Not Found: report.pdf"; an empty detail
    // leaves the prefix with its trailing space.
    std::string message(app_error_prefix(error.kind));
    message += error.detail;
    return message;
}

AppError io_error_from(const std::error_code& code) {
    return {AppErrorKind::Io, code.message()};
}

// The error is taken by value so that its detail can be moved into the result.
AppError app_error_from_converter_error(converter_core::ConverterError error) {
    using Engine = converter_core::ConverterError::Kind;
    switch (error.kind) {
        case Engine::Io:
            return {AppErrorKind::Io, std::move(error.detail)};
        case Engine::Processing:
            return {AppErrorKind::Processing, std::move(error.detail)};
        case Engine::File:
            return {AppErrorKind::FileOperation, std::move(error.detail)};
        case Engine::Base64:
            return {AppErrorKind::Base64, std::move(error.detail)};
        case Engine::Json:
            return {AppErrorKind::Json, std::move(error.detail)};
        case Engine::Parse:
            return {AppErrorKind::Parse, std::move(error.detail)};
        case Engine::Network:
            return {AppErrorKind::Network, std::move(error.detail)};
        case Engine::Zip:
            // Zip has no application kind of its own, so the detail names it: "bad header" is
            // finally shown as "File operation error: Zip error: bad header".
            return {AppErrorKind::FileOperation, "Zip error: " + error.detail};
    }
    // Reached only by a kind outside the cases above, which keeps its detail as an Internal error.
    return {AppErrorKind::Internal, std::move(error.detail)};
}

}  // namespace quirevane::infrastructure
