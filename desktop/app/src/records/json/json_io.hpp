#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "records/json/codec.hpp"
#include "records/json/json_text_reader.hpp"
#include "records/json/json_value_reader.hpp"
#include "records/json/json_writer.hpp"

// The generic reader and writer, for every record and for plain member types (std::string, bool, the integer
// types, std::optional, std::vector, nlohmann::json).
namespace quirevane::records {

// Whether anything but whitespace may follow the value in the text.
enum class TrailingText { Rejected, Ignored };

// Reads one T from JSON text; the error keeps its class and place (see read_error.hpp).
template <class T>
std::expected<T, ReadError> read_text_detailed(std::string_view text,
                                               TrailingText trailing = TrailingText::Rejected) {
    JsonTextReader reader(text);
    T out{};
    if (auto status = Codec<T>::read(reader, out); !status) return std::unexpected(std::move(status.error()));
    if (trailing == TrailingText::Rejected) {
        if (auto status = reader.finish(); !status) return std::unexpected(std::move(status.error()));
    }
    return out;
}

// Reads one T from JSON text: the value, then only whitespace. Errors end with " at line {} column {}".
template <class T>
std::expected<T, std::string> read_from_text(std::string_view text) {
    auto result = read_text_detailed<T>(text);
    if (!result) return std::unexpected(std::move(result.error().message));
    return std::move(*result);
}

// Reads one T from an already parsed value (a command argument). Errors carry no position.
template <class T>
std::expected<T, std::string> read_from_value(const nlohmann::json& value) {
    JsonValueReader reader(value);
    T out{};
    if (auto status = Codec<T>::read(reader, out); !status)
        return std::unexpected(std::move(status.error().message));
    return out;
}

template <class T>
std::string write_compact(const T& value) {
    JsonWriter writer(JsonLayout::Compact);
    Codec<T>::write(writer, value);
    return writer.take();
}

template <class T>
std::string write_pretty(const T& value) {
    JsonWriter writer(JsonLayout::Pretty);
    Codec<T>::write(writer, value);
    return writer.take();
}

// The value tree of T (objects hold their keys in ascending order), for event payloads and command results.
template <class T>
nlohmann::json to_value(const T& value) {
    return Codec<T>::to_value(value);
}

}  // namespace quirevane::records
