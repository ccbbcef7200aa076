/*
 * Reads JSON text piece by piece as the codecs ask for it. The methods share a cursor with its
 * line data, a path for errors and a stack with one flag per open container, true until its first
 * element or key is taken. A caller opens a container, then alternates next_element or next_key
 * with reading one value until false comes back, which also closes the container. Error positions
 * come from the cursor, so a branch that refuses a character usually steps over it before building
 * the error.
 */
#include "records/json/json_text_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "common/utf8_text.hpp"
#include "records/json/integer_fit.hpp"
#include "records/json/utf8.hpp"

namespace quirevane::records {
namespace {

// An array or object opened at this level (the outermost value being level 1) is refused.
constexpr std::size_t refused_depth = 128;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Gives -1 for a character that is no hexadecimal digit, which parse_hex4 tests for.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Far beyond any double's decimal exponent, and far from the limits of std::int64_t, so that adding a digit
// count to an exponent saturated at it cannot overflow.
constexpr std::int64_t exponent_bound = 1'000'000'000'000'000;

// The decimal exponent written after "e" or "E" (digits with an optional sign), saturated at ±exponent_bound.
std::int64_t saturated_exponent(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t magnitude = 0;
    for (char c : text) {
        // Saturating at each digit keeps the product small: at the bound of 10^15 the next step
        // gives at most 10^16 + 9, well within 64 bits, and is cut back again. The text must hold
        // digits alone after its sign.
        magnitude = std::min(magnitude * 10 + (c - '0'), exponent_bound);
    }
    return negative ? -magnitude : magnitude;
}

// Whether a decimal literal that does not fit a double lies above its range (else it is too close to zero).
bool literal_overflows(std::string_view literal) {
    // Finds the power of ten of the first nonzero digit. For 123e400 it is 3 - 1 + 400 = 402, so
    // the value is too large; for 0.001e-400 it is -400 - 2 - 1 = -403, so it is too small.
    // Comparing with zero is enough because the literal is already known not to fit a double. The
    // minus sign plays no part.
    if (!literal.empty() && literal.front() == '-') literal.remove_prefix(1);
    const auto exponent_at = literal.find_first_of("eE");
    const std::int64_t exponent =
        exponent_at == std::string_view::npos ? 0 : saturated_exponent(literal.substr(exponent_at + 1));
    const auto mantissa = literal.substr(0, exponent_at);
    const auto point = mantissa.find('.');
    const auto whole = mantissa.substr(0, point);
    const auto first_nonzero = whole.find_first_not_of('0');
    if (first_nonzero != std::string_view::npos) {
        return static_cast<std::int64_t>(whole.size() - first_nonzero) - 1 + exponent >= 0;
    }
    const auto fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
    const auto fraction_nonzero = fraction.find_first_not_of('0');
    // The count of zeros after the point lowers the power. A fraction of zeros alone is not an
    // overflow.
    return fraction_nonzero != std::string_view::npos &&
           exponent - static_cast<std::int64_t>(fraction_nonzero) - 1 >= 0;
}

// The nearest double of a decimal literal; a value too close to zero reads as a signed zero, one above the
// range of a double gives nothing.
std::optional<double> literal_double(std::string_view literal) {
    double value = 0;
    auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    // from_chars gives the same error for a value too large and one too small and leaves `value`
    // unchanged, so the literal itself has to tell which it was.
    if (error != std::errc::result_out_of_range) return value;
    if (literal_overflows(literal)) return std::nullopt;
    // The sign survives: -1e-400 reads as -0.0.
    return literal.front() == '-' ? -0.0 : 0.0;
}

}  // namespace

std::string JsonTextReader::position_suffix() const {
    if (origin_ == TextOrigin::Argument) return {};
    // The column is the number of bytes consumed since the line began, so it is one-based for a
    // character just stepped over. A multi-byte character counts with all its bytes.
    return fmt::format(" at line {} column {}", line_, position_ - line_start_);
}

// Valid while the containers open at the mark are still open. Those opened since are dropped, but
// the flags of the others are not restored, nor is the path.
void JsonTextReader::rewind(const Mark& mark) {
    position_ = mark.position;
    line_ = mark.line;
    line_start_ = mark.line_start;
    open_containers_.resize(mark.open_containers);
}

// The path is rendered now, so the error has to be made before the caller pops its key or index.
ReadError JsonTextReader::syntax_error(std::string_view message) const {
    return {std::string(message) + position_suffix(), ReadErrorClass::Syntax, path_.render()};
}

// Marks text that is well formed but does not fit the target. Codec<T>::read_object depends on
// this class to decide whether it may hold the error back and read on.
ReadError JsonTextReader::data_error(std::string message) const {
    message += position_suffix();
    return {std::move(message), ReadErrorClass::Data, path_.render()};
}

// Line counting happens here alone. A carriage return is plain whitespace, so "\r\n" counts as one
// line break.
void JsonTextReader::skip_whitespace() {
    while (!at_end()) {
        const char c = current();
        if (c == '\n') {
            ++position_;
            ++line_;
            line_start_ = position_;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++position_;
        } else {
            return;
        }
    }
}

// Judges the kind by the first character and leaves the cursor on it, so repeated calls are
// harmless. An 'n' says Null although the rest of the word is unchecked; parse_literal does that
// later.
std::expected<ValueKind, ReadError> JsonTextReader::peek() {
    skip_whitespace();
    if (at_end()) return std::unexpected(syntax_error("EOF while parsing a value"));
    switch (current()) {
        case 'n':
            return ValueKind::Null;
        case 't':
        case 'f':
            return ValueKind::Boolean;
        case '"':
            return ValueKind::String;
        case '[':
            return ValueKind::Array;
        case '{':
            return ValueKind::Object;
        default:
            if (current() == '-' || is_digit(current())) return ValueKind::Number;
            // Stepping over the bad character makes the reported column point at it.
            ++position_;
            return std::unexpected(syntax_error("expected value"));
    }
}

std::expected<bool, ReadError> JsonTextReader::take_null() {
    auto kind = peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    // Another kind of value stays unread, so the caller can go on with the codec of its own type.
    if (*kind != ValueKind::Null) return false;
    if (auto status = parse_literal("null"); !status) return std::unexpected(std::move(status.error()));
    return true;
}

// Compares letter by letter, so "nulx" is refused at its fourth letter. What follows the word is
// not looked at: in "nullx" the x is left for the next structural call to refuse.
ReadStatus JsonTextReader::parse_literal(std::string_view literal) {
    for (char expected : literal) {
        if (at_end()) return std::unexpected(syntax_error("EOF while parsing a value"));
        ++position_;
        if (text_[position_ - 1] != expected) return std::unexpected(syntax_error("expected ident"));
    }
    return {};
}

ReadStatus JsonTextReader::read_string(std::string& out, std::string_view expecting) {
    auto kind = peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != ValueKind::String) return std::unexpected(invalid_type(expecting));
    return parse_string(out);
}

ReadStatus JsonTextReader::read_bool(bool& out, std::string_view expecting) {
    auto kind = peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != ValueKind::Boolean) return std::unexpected(invalid_type(expecting));
    // peek has established that the letter is t or f. `out` is set before the rest of the word is
    // checked, so it counts just when the status is good.
    out = current() == 't';
    return parse_literal(out ? "true" : "false");
}

// Expects the cursor on a minus sign or a digit, as peek leaves it for a number. Integers come
// back as text without conversion, since their range depends on the caller; `value` is filled for
// fractions and exponents.
std::expected<JsonTextReader::NumberToken, ReadError> JsonTextReader::parse_number() {
    const std::size_t start = position_;
    const auto digits = [&] {
        while (!at_end() && is_digit(current())) ++position_;
    };
    const auto invalid = [&] {
        if (!at_end()) ++position_;
        return std::unexpected(syntax_error("invalid number"));
    };
    NumberToken token;
    if (current() == '-') ++position_;
    if (at_end()) return invalid();
    if (current() == '0') {
        ++position_;
        // A leading zero must stand alone before the point or exponent, so 01 is refused at the 1.
        if (!at_end() && is_digit(current())) return invalid();
    } else if (is_digit(current())) {
        digits();
    } else {
        return invalid();
    }
    if (!at_end() && current() == '.') {
        ++position_;
        // The spelling decides, not the value: 1.0 and 1e2 are no integers, and integer members
        // refuse them.
        token.is_integer = false;
        if (at_end() || !is_digit(current())) return invalid();
        digits();
    }
    if (!at_end() && (current() == 'e' || current() == 'E')) {
        ++position_;
        token.is_integer = false;
        if (!at_end() && (current() == '+' || current() == '-')) ++position_;
        if (at_end() || !is_digit(current())) return invalid();
        digits();
    }
    token.text = text_.substr(start, position_ - start);
    if (!token.is_integer) {
        auto value = literal_double(token.text);
        if (!value) return std::unexpected(syntax_error("number out of range"));
        token.value = *value;
    }
    return token;
}

namespace {

// The magnitude means something just when too_large is false.
struct IntegerLiteral {
    bool negative = false;
    std::uint64_t magnitude = 0;
    bool too_large = false;
};

IntegerLiteral split_integer_literal(std::string_view text) {
    IntegerLiteral literal;
    if (text.front() == '-') {
        literal.negative = true;
        text.remove_prefix(1);
    }
    // The sign is removed first because from_chars takes no minus for an unsigned type.
    // 18446744073709551615 still fits; one more sets too_large.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), literal.magnitude);
    literal.too_large = error == std::errc::result_out_of_range;
    return literal;
}

}  // namespace

// Returns a view into the text being read, digits and sign unchanged, so that an error can quote
// the number as written. A fraction is a type error here, whereas an integer outside its range
// becomes a value error in the callers.
std::expected<std::string_view, ReadError> JsonTextReader::read_integer_text(std::string_view expecting) {
    auto kind = peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != ValueKind::Number) return std::unexpected(invalid_type(expecting));
    auto token = parse_number();
    if (!token) return std::unexpected(std::move(token.error()));
    if (!token->is_integer)
        return std::unexpected(data_error(invalid_type_text(found_float_text(token->value), expecting)));
    return token->text;
}

ReadStatus JsonTextReader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                                       std::string_view expecting) {
    auto text = read_integer_text(expecting);
    if (!text) return std::unexpected(std::move(text.error()));
    const auto literal = split_integer_literal(*text);
    // A literal beyond 64 bits must not reach the fit: from_chars left its magnitude at 0, which
    // would pass as a valid zero.
    const auto value =
        literal.too_large ? std::nullopt : fit_signed(literal.negative, literal.magnitude, min, max);
    if (!value) return std::unexpected(data_error(invalid_value_text(found_integer_text(*text), expecting)));
    out = *value;
    return {};
}

ReadStatus JsonTextReader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expecting) {
    auto text = read_integer_text(expecting);
    if (!text) return std::unexpected(std::move(text.error()));
    const auto literal = split_integer_literal(*text);
    // The sign goes along, so -1 is refused as an unfitting value and -0 reads as 0. A magnitude
    // that did not fit 64 bits is kept out as in read_signed.
    const auto value =
        literal.too_large ? std::nullopt : fit_unsigned(literal.negative, literal.magnitude, max);
    if (!value) return std::unexpected(data_error(invalid_value_text(found_integer_text(*text), expecting)));
    out = *value;
    return {};
}

// Takes exactly four digits, each shifting the earlier ones by four bits: 00e9 gives 14 * 16 + 9 =
// 233. The result is at most 0xFFFF.
ReadStatus JsonTextReader::parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end()) return std::unexpected(syntax_error("EOF while parsing a string"));
        const int digit = hex_value(current());
        ++position_;
        if (digit < 0) return std::unexpected(syntax_error("invalid escape"));
        out = out * 16 + static_cast<std::uint32_t>(digit);
    }
    return {};
}

// Starts with the cursor behind the backslash and appends the decoded character to `out`.
ReadStatus JsonTextReader::parse_escape(std::string& out) {
    if (at_end()) return std::unexpected(syntax_error("EOF while parsing a string"));
    const char escape = current();
    ++position_;
    switch (escape) {
        case '"':
        case '\\':
        case '/':
            out += escape;
            return {};
        case 'b':
            out += '\b';
            return {};
        case 'f':
            out += '\f';
            return {};
        case 'n':
            out += '\n';
            return {};
        case 'r':
            out += '\r';
            return {};
        case 't':
            out += '\t';
            return {};
        case 'u':
            break;
        default:
            return std::unexpected(syntax_error("invalid escape"));
    }
    std::uint32_t code_point = 0;
    if (auto status = parse_hex4(code_point); !status) return status;
    // Only skipped strings let surrogates pass, and what a skip decodes is dropped; a pair's second
    // half passes as an escape of its own.
    if (lone_surrogates_pass_ && code_point >= 0xD800 && code_point <= 0xDFFF) return {};
    // The second half of a pair cannot come first. A proper pair is consumed whole by the branch
    // below.
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
        return std::unexpected(syntax_error("invalid unicode code point"));
    }
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
        if (at_end()) return std::unexpected(syntax_error("EOF while parsing a string"));
        ++position_;
        if (text_[position_ - 1] != '\\')
            return std::unexpected(syntax_error("lone leading surrogate in hex escape"));
        if (at_end()) return std::unexpected(syntax_error("EOF while parsing a string"));
        ++position_;
        if (text_[position_ - 1] != 'u') return std::unexpected(syntax_error("unexpected end of hex escape"));
        std::uint32_t low = 0;
        if (auto status = parse_hex4(low); !status) return status;
        if (low < 0xDC00 || low > 0xDFFF)
            return std::unexpected(syntax_error("lone leading surrogate in hex escape"));
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    }
    quirevane::common::append_utf8(out, code_point);
    return {};
}

// Starts on the opening quotation mark and ends behind the closing one. `out` is replaced, and
// after a failure it holds what was decoded so far.
ReadStatus JsonTextReader::parse_string(std::string& out) {
    out.clear();
    ++position_;  // the opening quotation mark
    for (;;) {
        const std::size_t run_start = position_;
        // Plain ASCII is gathered into a run and copied in one append. The run stops at a
        // quotation mark, a backslash, a control character or a byte outside ASCII, which are
        // handled one at a time below.
        while (!at_end()) {
            const auto c = static_cast<unsigned char>(current());
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++position_;
        }
        out.append(text_.data() + run_start, position_ - run_start);
        if (at_end()) return std::unexpected(syntax_error("EOF while parsing a string"));
        const auto c = static_cast<unsigned char>(current());
        if (c == '"') {
            ++position_;
            return {};
        }
        if (c == '\\') {
            ++position_;
            if (auto status = parse_escape(out); !status) return status;
        } else if (c < 0x20) {
            // Raw line breaks are refused here too, which is why strings need no line counting.
            ++position_;
            return std::unexpected(
                syntax_error("control character (\\u0000-\\u001F) found while parsing a string"));
        } else {
            // Bytes outside ASCII are copied unchanged once they form a valid sequence; a length
            // of zero means that they do not.
            const std::size_t length = utf8_sequence_length(text_, position_);
            if (length == 0) {
                ++position_;
                return std::unexpected(syntax_error("invalid unicode code point"));
            }
            out.append(text_.data() + position_, length);
            position_ += length;
        }
    }
}

ReadStatus JsonTextReader::enter_container() {
    ++position_;  // the opening bracket or brace
    // Counts the container being opened: with 126 open the next is number 127 and passes, with 127
    // open it would be number 128 and is refused.
    if (open_containers_.size() + 1 >= refused_depth)
        return std::unexpected(syntax_error("recursion limit exceeded"));
    // True says that nothing was taken from this container yet, so its first element or key needs
    // no comma.
    open_containers_.push_back(true);
    return {};
}

ReadStatus JsonTextReader::begin_array(std::string_view expecting) {
    auto kind = peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != ValueKind::Array) return std::unexpected(invalid_type(expecting));
    return enter_container();
}

// True leaves the cursor before an element, which the caller must read or skip before calling
// again. False means that the array is closed and its flag popped, so a further call would act on
// the container around it.
std::expected<bool, ReadError> JsonTextReader::next_element() {
    skip_whitespace();
    if (at_end()) return std::unexpected(syntax_error("EOF while parsing a list"));
    if (current() == ']') {
        ++position_;
        open_containers_.pop_back();
        return false;
    }
    // The first element follows the bracket directly. Clearing the flag makes later calls demand a
    // comma.
    if (open_containers_.back()) {
        open_containers_.back() = false;
        return true;
    }
    ++position_;
    if (text_[position_ - 1] != ',') return std::unexpected(syntax_error("expected `,` or `]`"));
    skip_whitespace();
    // Looked at here because the next call would take this bracket for a regular end and accept
    // [1,].
    if (!at_end() && current() == ']') {
        ++position_;
        return std::unexpected(syntax_error("trailing comma"));
    }
    return true;
}

// Stores small unsigned integers without going through tokens and reports no errors. Whatever it
// does not accept is left unread, with its comma, so that next_element and the ordinary reads
// handle it and word the error.
std::expected<bool, ReadError> JsonTextReader::read_plain_bytes(std::vector<std::uint8_t>& out) {
    const auto ends_element = [](char c) {
        return c == ',' || c == ']' || c == ' ' || c == '\n' || c == '\t' || c == '\r';
    };
    for (;;) {
        // A mark per element, set before the whitespace and comma, so that going back undoes one
        // element and keeps those already stored.
        const Mark before = mark();
        skip_whitespace();
        if (at_end()) break;
        if (current() == ']') {
            ++position_;
            open_containers_.pop_back();
            return true;
        }
        if (!open_containers_.back()) {
            if (current() != ',') break;
            ++position_;
            skip_whitespace();
        }
        const std::size_t start = position_;
        unsigned value = 0;
        // Reading up to four digits is enough to see that a number is too long: 1000 stops with
        // length 4 and is turned away below, and `value` cannot exceed 9999.
        while (!at_end() && is_digit(current()) && position_ - start < 4) {
            value = value * 10 + static_cast<unsigned>(current() - '0');
            ++position_;
        }
        const std::size_t length = position_ - start;
        // Accepts 0 and 255 but not 256, 07, -1 or 12.5, the last because a point does not end an
        // element. A number at the very end of the text is turned away too, as its array is
        // unclosed.
        const bool plain = length >= 1 && length <= 3 && value <= 255 &&
                           (length == 1 || text_[start] != '0') && !at_end() && ends_element(current());
        if (!plain) {
            rewind(before);
            break;
        }
        // Cleared after the element is accepted, because rewind would not set the flag again.
        open_containers_.back() = false;
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return false;
}

// Called when a fixed number of elements was taken and the closing bracket should follow. Success
// closes the array; otherwise the kind of error depends on what stands there instead.
ReadStatus JsonTextReader::finish_fixed_array(std::size_t elements_read) {
    skip_whitespace();
    if (at_end()) return std::unexpected(syntax_error("EOF while parsing a list"));
    if (current() == ']') {
        ++position_;
        open_containers_.pop_back();
        return {};
    }
    if (origin_ == TextOrigin::Argument) {
        // Told by the array's whole length, as a value tree would tell it.
        std::size_t length = elements_read;
        // next_element takes the comma and skip_value the element. After two elements of [1,2,3,4]
        // the loop counts 3 and 4, and the error gives length 4. Malformed text in the rest is
        // reported in place of the length.
        for (;;) {
            auto more = next_element();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
            if (auto skipped = skip_value(); !skipped) return skipped;
            ++length;
        }
        return std::unexpected(data_error(invalid_length_text(length, "fewer elements in array")));
    }
    // The flag is still true if no element was asked for. The next character then starts a surplus
    // element and is not a wrong separator, so the last two returns tell a data error from a
    // syntax error.
    const bool nothing_read = open_containers_.back();
    ++position_;
    if (text_[position_ - 1] == ',') {
        skip_whitespace();
        if (at_end()) return std::unexpected(syntax_error("EOF while parsing a value"));
        ++position_;
        if (text_[position_ - 1] == ']') return std::unexpected(syntax_error("trailing comma"));
        // More elements than the record has: well-formed text that does not fit.
        return std::unexpected(data_error("trailing characters"));
    }
    if (nothing_read) return std::unexpected(data_error("trailing characters"));
    return std::unexpected(syntax_error("expected `,` or `]`"));
}

ReadStatus JsonTextReader::begin_object(std::string_view expecting) {
    auto kind = peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != ValueKind::Object) return std::unexpected(invalid_type(expecting));
    return enter_container();
}

// Reads a key and its colon, leaving the cursor before the member's value, which the caller must
// consume before the next call. `key` is overwritten, and repeated keys are returned like others;
// dealing with them is up to the caller.
std::expected<bool, ReadError> JsonTextReader::next_key(std::string& key) {
    skip_whitespace();
    if (at_end()) return std::unexpected(syntax_error("EOF while parsing an object"));
    if (current() == '}') {
        ++position_;
        open_containers_.pop_back();
        return false;
    }
    if (open_containers_.back()) {
        open_containers_.back() = false;
    } else {
        ++position_;
        if (text_[position_ - 1] != ',') return std::unexpected(syntax_error("expected `,` or `}`"));
        skip_whitespace();
        if (at_end()) return std::unexpected(syntax_error("EOF while parsing an object"));
        // Found here, so that {"a":1,} is called a trailing comma and not a key of the wrong type.
        if (current() == '}') {
            ++position_;
            return std::unexpected(syntax_error("trailing comma"));
        }
    }
    if (current() != '"') {
        ++position_;
        return std::unexpected(syntax_error("key must be a string"));
    }
    if (auto status = parse_string(key); !status) return std::unexpected(std::move(status.error()));
    skip_whitespace();
    if (at_end()) return std::unexpected(syntax_error("EOF while parsing an object"));
    ++position_;
    if (text_[position_ - 1] != ':') return std::unexpected(syntax_error("expected `:`"));
    return true;
}

// Checks the syntax of one value and steps over it in a loop, so deep nesting does not use up the
// call stack. On success open_containers_ has its former size, since next_key and next_element pop
// what is pushed here.
ReadStatus JsonTextReader::skip_value() {
    // The containers opened while skipping, innermost last: whether each is an object. Kept on the heap and
    // not counted against the depth limit.
    std::vector<bool> skipped_is_object;
    for (;;) {
        auto kind = peek();
        if (!kind) return std::unexpected(std::move(kind.error()));
        ReadStatus status;
        switch (*kind) {
            case ValueKind::Null:
                status = parse_literal("null");
                break;
            case ValueKind::Boolean:
                status = parse_literal(current() == 't' ? "true" : "false");
                break;
            case ValueKind::Number:
                if (auto token = parse_number(); !token) status = std::unexpected(std::move(token.error()));
                break;
            case ValueKind::String:
                status = parse_string(scratch_);
                break;
            case ValueKind::Array:
            case ValueKind::Object:
                ++position_;
                // Pushed directly because enter_container would apply the depth limit, while
                // next_key and next_element still need the flag.
                open_containers_.push_back(true);
                skipped_is_object.push_back(*kind == ValueKind::Object);
                break;
        }
        if (!status) return status;
        // Close the containers that end here, up to one that holds a further value.
        while (!skipped_is_object.empty()) {
            // Both calls leave the cursor before a value, so the outer loop reads members and
            // elements alike. In [[1],2] the inner array closes after 1, the outer one reports a
            // further element, and the loop goes round for the 2.
            auto more = skipped_is_object.back() ? next_key(scratch_) : next_element();
            if (!more) return std::unexpected(std::move(more.error()));
            if (*more) break;
            skipped_is_object.pop_back();
        }
        // Nothing is open any more, so the value is complete. A scalar outside a container gets
        // here in its first round.
        if (skipped_is_object.empty()) return {};
    }
}

ReadStatus JsonTextReader::skip_value_with_lone_surrogates() {
    lone_surrogates_pass_ = true;
    ReadStatus status = skip_value();
    // skip_value returns its errors, so the flag is cleared after a failure as well and later
    // strings are checked strictly again.
    lone_surrogates_pass_ = false;
    return status;
}

// Builds a tree by calling itself once per nesting level; enter_container bounds the depth. After
// a failure `out` may hold a partly built tree.
ReadStatus JsonTextReader::read_json_value(nlohmann::json& out) {
    auto kind = peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    switch (*kind) {
        case ValueKind::Null:
            out = nullptr;
            return parse_literal("null");
        case ValueKind::Boolean: {
            const bool value = current() == 't';
            out = value;
            return parse_literal(value ? "true" : "false");
        }
        case ValueKind::Number: {
            auto token = parse_number();
            if (!token) return std::unexpected(std::move(token.error()));
            if (token->is_integer) {
                const auto literal = split_integer_literal(token->text);
                // Non-negative integers up to 2^64 - 1 are stored as unsigned.
                if (!literal.too_large && !literal.negative) {
                    out = literal.magnitude;
                    return {};
                }
                // What gets here without being too large is negative, hence the fixed sign. Down
                // to -2^63 it is stored as a signed integer, and -0 becomes the integer 0.
                if (auto value = literal.too_large
                                     ? std::nullopt
                                     : fit_signed(true, literal.magnitude,
                                                  std::numeric_limits<std::int64_t>::min(), 0)) {
                    out = *value;
                    return {};
                }
                // Beyond 64 bits: kept as the nearest double.
                auto value = literal_double(token->text);
                // An integer with several hundred digits can exceed even a double and is refused.
                if (!value) return std::unexpected(syntax_error("number out of range"));
                token->value = *value;
            }
            out = token->value;
            return {};
        }
        case ValueKind::String: {
            std::string text;
            if (auto status = parse_string(text); !status) return status;
            out = std::move(text);
            return {};
        }
        case ValueKind::Array: {
            if (auto status = enter_container(); !status) return status;
            out = nlohmann::json::array();
            for (;;) {
                auto more = next_element();
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) return {};
                // A null is added first and then read into in place, so the finished element need
                // not be moved into the array.
                out.push_back(nullptr);
                if (auto status = read_json_value(out.back()); !status) return status;
            }
        }
        case ValueKind::Object: {
            if (auto status = enter_container(); !status) return status;
            out = nlohmann::json::object();
            std::string key;
            for (;;) {
                auto more = next_key(key);
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) return {};
                // Indexing creates the key or finds the existing one, so {"a":1,"a":2} keeps 2.
                if (auto status = read_json_value(out[key]); !status) return status;
            }
        }
    }
    return {};
}

// Describes the value at the cursor for a type error. A scalar is read to its end, so the position
// lies behind it and the message can show its content; if it is malformed, its syntax error is
// returned instead.
ReadError JsonTextReader::invalid_type(std::string_view expecting) {
    auto kind = peek();
    if (!kind) return std::move(kind.error());
    std::string found;
    switch (*kind) {
        case ValueKind::Null:
            if (auto status = parse_literal("null"); !status) return std::move(status.error());
            found = "null";
            break;
        case ValueKind::Boolean: {
            const bool value = current() == 't';
            if (auto status = parse_literal(value ? "true" : "false"); !status)
                return std::move(status.error());
            found = found_boolean_text(value);
            break;
        }
        case ValueKind::Number: {
            auto token = parse_number();
            if (!token) return std::move(token.error());
            found = token->is_integer ? found_integer_text(token->text) : found_float_text(token->value);
            break;
        }
        case ValueKind::String:
            if (auto status = parse_string(scratch_); !status) return std::move(status.error());
            found = found_string_text(scratch_);
            break;
        case ValueKind::Array:
            // Just the opening bracket is stepped over and no flag is pushed, so the reader is
            // left inside the array. A caller that wants to continue must rewind first, as
            // Codec<T>::read_object does.
            ++position_;
            found = "sequence";
            break;
        case ValueKind::Object:
            ++position_;
            found = "map";
            break;
    }
    return data_error(invalid_type_text(found, expecting));
}

// To be called after the outermost value, since the value reads themselves do not look at what
// follows.
ReadStatus JsonTextReader::finish() {
    skip_whitespace();
    if (at_end()) return {};
    ++position_;
    return std::unexpected(syntax_error("trailing characters"));
}

}  // namespace quirevane::records
