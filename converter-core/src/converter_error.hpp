#pragma once

#include <cstdint>
#include <string>

namespace converter_core {

// The engine's one error type: a kind and its detail text. The detail of Io, Base64 and Json is
// the underlying error's own display text; the others carry the message the raising operation
// composed ("Failed to read HTML file: ...").
struct ConverterError {
    enum class Kind : std::uint8_t { Io, Processing, File, Base64, Json, Parse, Network, Zip };

    Kind kind;
    std::string detail;
};

// "I/O error: {}", "Processing error: {}", ... exactly, with nothing added after the detail.
std::string display_converter_error(const ConverterError& error);

ConverterError io_error(std::string detail);
ConverterError processing_error(std::string detail);
ConverterError file_error(std::string detail);
ConverterError base64_error(std::string detail);
ConverterError json_error(std::string detail);
ConverterError parse_error(std::string detail);
ConverterError network_error(std::string detail);
ConverterError zip_error(std::string detail);

}  // namespace converter_core
