#pragma once

// The OCR debug dumps of a PDF conversion (the reply as pretty JSON, the joined Markdown) and the
// rule that makes a title safe inside a file or folder name.

#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/converter_error.hpp"

namespace converter_core::pdf {

// Letters and digits of any script and "-" stay; every other character (an invalid byte too)
// becomes "_". With a maximum, only that many characters of the text are read.
std::string sanitize_name_component(std::string_view text, std::optional<std::size_t> maximum = std::nullopt);

// The first known of: the roaming data folder's "Mossfell", the profile folder's ".quirevane",
// the current folder, ".".
std::filesystem::path debug_base_folder(const std::optional<std::filesystem::path>& roaming_data,
                                        const std::optional<std::filesystem::path>& profile);

// "<base>/debug/mistral_ocr".
std::filesystem::path ocr_dump_folder(const std::filesystem::path& base);

// "%Y%m%d_%H%M%S" of the local time.
std::string dump_timestamp(std::time_t when);

// "<timestamp>_<sanitised title><ending>", the title cut on a character boundary so the name fits
// the file system's 255-byte limit.
std::string dump_file_name(std::string_view timestamp, std::string_view title, std::string_view ending);

// Write `response_json` (the OCR reply, pretty JSON) and the joined Markdown into the dump
// folder below `base`, named by the current local time and the title; return the written path.
std::expected<std::filesystem::path, ConverterError> save_ocr_response_debug(
    const std::filesystem::path& base, std::string_view response_json, std::string_view title);
std::expected<std::filesystem::path, ConverterError> save_ocr_markdown_debug(
    const std::filesystem::path& base, std::string_view markdown, std::string_view title);

}  // namespace converter_core::pdf
