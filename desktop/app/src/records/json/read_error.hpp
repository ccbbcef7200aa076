#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quirevane::records {

// What went wrong while reading: malformed JSON text (syntax) or JSON that does not fit the type (data).
enum class ReadErrorClass { Syntax, Data };

struct ReadError {
    std::string message;  // the full text, with " at line {} column {}" when read from text
    ReadErrorClass error_class = ReadErrorClass::Data;
    std::string place;  // where the fault lies: member keys and element indices, e.g. "urls[2]"; empty at top
};

using ReadStatus = std::expected<void, ReadError>;

// The kinds a JSON value can have, as seen by a reader before it reads the value.
enum class ValueKind { Null, Boolean, Number, String, Array, Object };

// Texts of the record rules.
std::string invalid_type_text(std::string_view found, std::string_view expecting);
std::string invalid_value_text(std::string_view found, std::string_view expecting);
std::string invalid_length_text(std::size_t length, std::string_view expecting);
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);

// How a found value is told in error texts.
std::string found_integer_text(std::string_view integer_as_written);
std::string found_float_text(double value);
std::string found_string_text(std::string_view text);
std::string found_boolean_text(bool value);

// "struct {}" and "struct {} with {} elements" for a record name.
std::string object_form_text(std::string_view record_name);
std::string array_form_text(std::string_view record_name, std::size_t member_count);

}  // namespace quirevane::records
