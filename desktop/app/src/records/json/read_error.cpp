/*
 * Holds the wording of read errors in one place. The found_ functions produce fragments that fit
 * the `found` argument of the invalid_ functions, which build the full sentence. Nothing here adds
 * a position or a path.
 */
#include "records/json/read_error.hpp"

#include <fmt/format.h>

#include "records/json/number_text.hpp"

namespace quirevane::records {

std::string invalid_type_text(std::string_view found, std::string_view expecting) {
    return fmt::format("invalid type: {}, expected {}", found, expecting);
}

std::string invalid_value_text(std::string_view found, std::string_view expecting) {
    return fmt::format("invalid value: {}, expected {}", found, expecting);
}

std::string invalid_length_text(std::size_t length, std::string_view expecting) {
    return fmt::format("invalid length {}, expected {}", length, expecting);
}

std::string missing_field_text(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string duplicate_field_text(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

// Takes the integer as text, so the digits appear exactly as the caller passes them, whatever
// their size.
std::string found_integer_text(std::string_view integer_as_written) {
    return fmt::format("integer `{}`", integer_as_written);
}

// Uses the plain form at any magnitude, so 60 is told as `60.0` and never with an exponent.
std::string found_float_text(double value) {
    return fmt::format("floating point `{}`", plain_float_text(value));
}

// The text goes in as it is, without JSON escaping.
std::string found_string_text(std::string_view text) {
    return fmt::format("string \"{}\"", text);
}

std::string found_boolean_text(bool value) {
    return fmt::format("boolean `{}`", value);
}

std::string object_form_text(std::string_view record_name) {
    return fmt::format("struct {}", record_name);
}

std::string array_form_text(std::string_view record_name, std::size_t member_count) {
    // Only a count of 1 takes the singular, "with 1 element"; 0 gives "0 elements".
    return fmt::format("struct {} with {} element{}", record_name, member_count,
                       member_count == 1 ? "" : "s");
}

}  // namespace quirevane::records
