/*
 * Turns doubles into decimal text that reads back to the same value. shortest_digits splits a
 * number into sign, digits and exponent, plain_float_text places the decimal point from these, and
 * json_float_text chooses between that form and exponent form.
 */
#include "records/json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quirevane::records {
namespace {

struct ShortestDigits {
    bool negative = false;
    std::string digits;  // significant digits, no leading zeros (a single "0" for zero)
    int exponent = 0;    // the value is d.ddd × 10^exponent
};

// Without a precision argument, to_chars yields the fewest digits that round-trip: 150 gives
// "1.5e+02", hence digits "15" and exponent 2.
ShortestDigits shortest_digits(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    ShortestDigits result;
    if (!text.empty() && text.front() == '-') {
        result.negative = true;
        text.remove_prefix(1);
    }
    auto e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.') result.digits += c;
    }
    result.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    return result;
}

}  // namespace

std::string plain_float_text(double value) {
    auto [negative, digits, exponent] = shortest_digits(value);
    std::string text = negative ? "-" : "";
    const int point = exponent + 1;  // digits before the decimal point
    // 0.001 has digits "1" and point -2, giving "0.001".
    if (point <= 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-point), '0');
        text += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 150 has digits "15" and point 3, so one zero is padded: "150.0".
        text += digits;
        text.append(static_cast<std::size_t>(point) - digits.size(), '0');
        text += ".0";
    } else {
        text += digits.substr(0, static_cast<std::size_t>(point));
        text += '.';
        text += digits.substr(static_cast<std::size_t>(point));
    }
    return text;
}

std::string json_float_text(double value) {
    const double magnitude = std::fabs(value);
    // Zero lies below the lower bound, so it is tested separately; 1e21 itself already takes
    // exponent form, "1e+21".
    if (magnitude == 0 || (magnitude >= 1e-7 && magnitude < 1e21)) return plain_float_text(value);
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return std::string(buffer, end);
}

}  // namespace quirevane::records
