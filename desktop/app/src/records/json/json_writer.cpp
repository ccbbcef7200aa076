/*
 * Builds JSON text in one string, with commas and line breaks decided as each item arrives. The
 * stack counts_ holds one item count per open container, so the writer knows whether a comma is
 * due and how deep to indent. Each value method first calls before_value, while key writes the
 * separator itself and sets after_key_ so that the value after it adds none. Begin and end calls
 * must pair up, and inside an object each value needs a key call first.
 * Codec<nlohmann::json>::write drives these same methods recursively over a whole tree.
 */
#include "records/json/json_writer.hpp"

#include <cmath>

#include "records/json/codec.hpp"
#include "records/json/number_text.hpp"
#include "records/json/utf8.hpp"

namespace quirevane::records {

// Copies runs of plain ASCII in one append and stops only at a byte that needs escaping or a UTF-8
// check. Byte 0x7F counts as plain and is copied unescaped.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    out += '"';
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t run_start = position;
        while (position < text.size()) {
            const auto c = static_cast<unsigned char>(text[position]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++position;
        }
        out.append(text.data() + run_start, position - run_start);
        if (position == text.size()) break;
        const auto c = static_cast<unsigned char>(text[position]);
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence_length(text, position);
            // Stepping one byte at a time gives each bad byte its own U+FFFD: a final E2 82
            // without its third byte becomes two of them.
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                ++position;
            } else {
                out.append(text.data() + position, length);
                position += length;
            }
            continue;
        }
        ++position;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += hex_digits[c >> 4];
                out += hex_digits[c & 0xF];
                break;
        }
    }
    out += '"';
}

void JsonWriter::new_line(std::size_t depth) {
    out_ += '\n';
    out_.append(2 * depth, ' ');
}

// A top-level value needs no separator. After a key, the comma, line break and count are already
// done, so only the flag is cleared; counting again would make one member count as two.
void JsonWriter::before_value() {
    if (counts_.empty()) return;
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (counts_.back() > 0) out_ += ',';
    if (layout_ == JsonLayout::Pretty) new_line(counts_.size());
    ++counts_.back();
}

// Needs an open object, because counts_.back() has no meaning on an empty stack.
void JsonWriter::key(std::string_view key) {
    if (counts_.back() > 0) out_ += ',';
    if (layout_ == JsonLayout::Pretty) new_line(counts_.size());
    ++counts_.back();
    append_json_string(out_, key);
    out_ += layout_ == JsonLayout::Pretty ? ": " : ":";
    after_key_ = true;
}

void JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    counts_.push_back(0);
}

// The count is read before the pop, and the line break comes after it, so the closing brace lines
// up with the line that opened the object. An empty object skips the break and stays "{}".
void JsonWriter::end_object() {
    const std::size_t count = counts_.back();
    counts_.pop_back();
    if (count > 0 && layout_ == JsonLayout::Pretty) new_line(counts_.size());
    out_ += '}';
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    counts_.push_back(0);
}

void JsonWriter::end_array() {
    const std::size_t count = counts_.back();
    counts_.pop_back();
    if (count > 0 && layout_ == JsonLayout::Pretty) new_line(counts_.size());
    out_ += ']';
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::signed_integer(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void JsonWriter::floating(double value) {
    before_value();
    // JSON has no infinities or NaN.
    out_ += std::isfinite(value) ? json_float_text(value) : "null";
}

void JsonWriter::string(std::string_view value) {
    before_value();
    append_json_string(out_, value);
}

// Signed and unsigned integers take separate paths, so values above the signed 64-bit range keep
// their digits. The recursion goes as deep as the tree is nested.
void Codec<nlohmann::json>::write(JsonWriter& writer, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            writer.boolean(value.get<bool>());
            break;
        case nlohmann::json::value_t::number_integer:
            writer.signed_integer(value.get<std::int64_t>());
            break;
        case nlohmann::json::value_t::number_unsigned:
            writer.unsigned_integer(value.get<std::uint64_t>());
            break;
        case nlohmann::json::value_t::number_float:
            writer.floating(value.get<double>());
            break;
        case nlohmann::json::value_t::string:
            writer.string(value.get_ref<const std::string&>());
            break;
        case nlohmann::json::value_t::array:
            writer.begin_array();
            for (const auto& element : value) write(writer, element);
            writer.end_array();
            break;
        case nlohmann::json::value_t::object:
            writer.begin_object();
            for (const auto& [key, member] : value.items()) {
                writer.key(key);
                write(writer, member);
            }
            writer.end_object();
            break;
        default:  // null; binary and discarded values are not JSON
            writer.null();
            break;
    }
}

}  // namespace quirevane::records
