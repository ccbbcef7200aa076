#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/read_error.hpp"
#include "records/json/read_path.hpp"

namespace quirevane::records {

// Where the text comes from, which decides how errors are told.
enum class TextOrigin {
    // A file or a body: every error carries " at line {} column {}".
    Document,
    // A command argument inside an invocation: errors are told as the rules for argument values
    // have them (no position; an over-long fixed array by its whole length; of several failing
    // members of an object, the one whose key comes first in ascending order).
    Argument,
};

// Strict pull parser over JSON text. The typed readers (codecs) drive it value by value; every error carries
// " at line {} column {}" (column: bytes consumed on the line, so the offending byte's 1-based column).
class JsonTextReader {
public:
    explicit JsonTextReader(std::string_view text, TextOrigin origin = TextOrigin::Document)
        : text_(text), origin_(origin) {}

    // Kind of the next value (skips whitespace); fails on end of text or a byte that starts no value.
    std::expected<ValueKind, ReadError> peek();
    // Consumes a null when the next value is null; tells whether it did.
    std::expected<bool, ReadError> take_null();

    ReadStatus read_string(std::string& out, std::string_view expecting);
    ReadStatus read_bool(bool& out, std::string_view expecting);
    ReadStatus read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expecting);
    ReadStatus read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expecting);
    ReadStatus read_json_value(nlohmann::json& out);

    // Arrays: begin (checks the kind), then next_element() until it gives false (the array is closed then).
    ReadStatus begin_array(std::string_view expecting);
    std::expected<bool, ReadError> next_element();
    // Inside an open array: reads the elements that are plain decimal integers from 0 to 255 in one
    // tight loop (the pictures of tabs travel as long arrays of them). Stops before the first
    // element that is anything else, which is left to next_element and the element's own reader;
    // gives true when the array was closed.
    std::expected<bool, ReadError> read_plain_bytes(std::vector<std::uint8_t>& out);
    // For fixed-size arrays: after the last expected element (`elements_read` of them), the array must close.
    ReadStatus finish_fixed_array(std::size_t elements_read);

    // Objects: begin (checks the kind), then next_key() until it gives false; each key's value must be read
    // or skipped before the next key.
    ReadStatus begin_object(std::string_view expecting);
    std::expected<bool, ReadError> next_key(std::string& key);

    // Skips one well-formed value of any depth without recursion and without the depth limit.
    ReadStatus skip_value();
    // The same, letting \u escapes of lone surrogates in its strings pass: the strings of an
    // invocation's arguments are judged by the command that reads them, which names the argument.
    ReadStatus skip_value_with_lone_surrogates();
    // Only whitespace may remain.
    ReadStatus finish();

    // Fails for the next value, which is of the wrong kind: reads it to tell it (its own syntax errors
    // first).
    ReadError invalid_type(std::string_view expecting);
    // An error about the data at the current position.
    ReadError data_error(std::string message) const;

    ReadPath& path() { return path_; }

    // Reading an object's members, a failure need not end the read: the reader goes back to where
    // the member's value began and skips it, to look for a failure that is told first.
    bool tells_failures_in_key_order() const { return origin_ == TextOrigin::Argument; }
    struct Mark {
        std::size_t position, line, line_start, open_containers;
    };
    Mark mark() const { return {position_, line_, line_start_, open_containers_.size()}; }
    void rewind(const Mark& mark);

    // The byte offset of the next value (whitespace skipped).
    std::size_t value_offset() {
        skip_whitespace();
        return position_;
    }
    std::size_t offset() const { return position_; }

private:
    struct NumberToken {
        std::string_view text;
        bool is_integer = true;
        double value = 0;
    };

    ReadError syntax_error(std::string_view message) const;
    std::string position_suffix() const;
    void skip_whitespace();
    bool at_end() const { return position_ >= text_.size(); }
    char current() const { return text_[position_]; }

    ReadStatus enter_container();
    ReadStatus parse_string(std::string& out);
    ReadStatus parse_escape(std::string& out);
    ReadStatus parse_hex4(std::uint32_t& out);
    std::expected<NumberToken, ReadError> parse_number();
    // The next value as an integer literal's text; a float or another kind fails with the invalid-type text.
    std::expected<std::string_view, ReadError> read_integer_text(std::string_view expecting);
    ReadStatus parse_literal(std::string_view literal);

    std::string_view text_;
    TextOrigin origin_;
    std::size_t position_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    // One entry per open array or object: whether no element or key has been read in it yet.
    std::vector<bool> open_containers_;
    ReadPath path_;
    std::string scratch_;
    bool lone_surrogates_pass_ = false;
};

}  // namespace quirevane::records
