#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quirevane::records {

enum class JsonLayout { Compact, Pretty };

// Streaming JSON writer. Compact: no whitespace. Pretty: two-space indentation, one member or element per
// line, "{}" and "[]" for empty containers, no final line break. Strings are escaped minimally (quotation
// mark, reverse solidus, U+0000 to U+001F); bytes that are not UTF-8 become U+FFFD.
class JsonWriter {
public:
    explicit JsonWriter(JsonLayout layout) : layout_(layout) {}

    void begin_object();
    void key(std::string_view key);
    void end_object();
    void begin_array();
    void end_array();

    void null();
    void boolean(bool value);
    void signed_integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void floating(double value);
    void string(std::string_view value);

    std::string take() { return std::move(out_); }

private:
    void before_value();
    void new_line(std::size_t depth);

    JsonLayout layout_;
    std::string out_;
    std::vector<std::size_t> counts_;  // items written so far, one entry per open container
    bool after_key_ = false;
};

// Appends `text` as a JSON string literal (with quotes) to `out`.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quirevane::records
