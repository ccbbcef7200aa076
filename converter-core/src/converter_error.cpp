/*
 * Builds errors and turns them into display text. Each maker function pairs its kind with the
 * detail it is given, and display_converter_error later puts the prefix of that kind in front, so
 * the detail should not carry the prefix itself: file_error("x") is shown as "File error: x".
 */
#include "engine/converter_error.hpp"

#include <utility>

namespace converter_core {

std::string display_converter_error(const ConverterError& error) {
    // The switch has no default, so a compiler can warn when a new kind is added without a prefix.
    switch (error.kind) {
        case ConverterError::Kind::Io:
            return "I/O error: " + error.detail;
        case ConverterError::Kind::Processing:
            return "Processing error: " + error.detail;
        case ConverterError::Kind::File:
            return "File error: " + error.detail;
        case ConverterError::Kind::Base64:
            return "Base64 decode error: " + error.detail;
        case ConverterError::Kind::Json:
            return "JSON error: " + error.detail;
        case ConverterError::Kind::Parse:
            return "Parse error: " + error.detail;
        case ConverterError::Kind::Network:
            return "Network error: " + error.detail;
        case ConverterError::Kind::Zip:
            return "ZIP error: " + error.detail;
    }
    // Reached only by a value outside the enumerators; the detail is then shown bare.
    return error.detail;
}

// The makers take the detail by value and move it on, so a caller's temporary string is not
// copied.
ConverterError io_error(std::string detail) {
    return {ConverterError::Kind::Io, std::move(detail)};
}
ConverterError processing_error(std::string detail) {
    return {ConverterError::Kind::Processing, std::move(detail)};
}
ConverterError file_error(std::string detail) {
    return {ConverterError::Kind::File, std::move(detail)};
}
ConverterError base64_error(std::string detail) {
    return {ConverterError::Kind::Base64, std::move(detail)};
}
ConverterError json_error(std::string detail) {
    return {ConverterError::Kind::Json, std::move(detail)};
}
ConverterError parse_error(std::string detail) {
    return {ConverterError::Kind::Parse, std::move(detail)};
}
ConverterError network_error(std::string detail) {
    return {ConverterError::Kind::Network, std::move(detail)};
}
ConverterError zip_error(std::string detail) {
    return {ConverterError::Kind::Zip, std::move(detail)};
}

}  // namespace converter_core
