/*
 * Reads CSS text by plain scanning, without a full parser. Searching for a property takes two
 * steps: style_without_comments first lower-cases the text and blanks its comments, then
 * declared_values looks for the name in the result. The values found are views into that text, so
 * the caller has to keep it alive while using them.
 */
#include "engine/svg/style_values.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "common/ascii_text.hpp"

namespace converter_core {
using quirevane::common::is_html_space;
using quirevane::common::trim_html_space;

std::string css_unescaped(std::string_view text) {
    const auto is_hex_digit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '\\' || at + 1 == text.size()) {
            out += text[at++];
            continue;
        }
        // An escape has at most six hex digits, and one blank after them belongs to it: `\66 ill`
        // reads as fill.
        std::size_t end = at + 1;
        while (end < text.size() && end < at + 7 && is_hex_digit(text[end])) ++end;
        if (end == at + 1) {
            out += text[at + 1];
            at += 2;
            continue;
        }
        const unsigned long code = std::stoul(std::string(text.substr(at + 1, end - at - 1)), nullptr, 16);
        // A character beyond ASCII becomes a question mark, which is_css_name_character refuses,
        // so it ends a name.
        out += code < 0x80 ? static_cast<char>(code) : '?';
        at = end < text.size() && is_html_space(text[end]) ? end + 1 : end;
    }
    return out;
}

bool is_css_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string style_without_comments(std::string_view style) {
    const std::string lowered = quirevane::common::lower_ascii(style);
    std::string out;
    for (std::size_t at = 0; at < lowered.size();) {
        if (lowered.compare(at, 2, "/*") == 0) {
            const std::size_t end = lowered.find("*/", at + 2);
            // A comment that is never closed runs to the end of the text. The blank left in its
            // place keeps the words on both sides apart.
            at = end == std::string::npos ? lowered.size() : end + 2;
            out += ' ';
            continue;
        }
        out += lowered[at++];
    }
    return out;
}

std::vector<std::string_view> declared_values(std::string_view style, std::string_view property) {
    std::vector<std::string_view> values;
    for (std::size_t at = style.find(property); at != std::string_view::npos;
         at = style.find(property, at + 1)) {
        // Skips a match inside a longer name, such as width in `stroke-width`. The colon test
        // below does the same for stroke in that name.
        if (at > 0 && is_css_name_character(style[at - 1])) continue;
        std::size_t after = at + property.size();
        while (after < style.size() && is_html_space(style[after])) ++after;
        if (after == style.size() || style[after] != ':') continue;
        const std::size_t start = after + 1;
        // Stopping at the exclamation mark leaves `red` from `red !important`.
        const std::size_t end = std::min(style.find_first_of(";}!{", start), style.size());
        values.push_back(trim_html_space(style.substr(start, end - start)));
    }
    return values;
}

std::optional<double> css_length(std::string_view text, double percent_of) {
    text = trim_html_space(text);
    // std::from_chars takes a minus sign but not a plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value) || std::abs(value) > std::numeric_limits<float>::max())
        return std::nullopt;
    // What follows the number is the unit. In `2em` the e has no digits after it, so it is not
    // read as an exponent.
    const std::string unit = quirevane::common::lower_ascii(std::string_view(end, text.data() + text.size()));
    if (unit == "%") return value * percent_of / 100;
    struct Unit {
        std::string_view name;
        double pixels;
    };
    // Pixels per unit at 96 to the inch, so 12pt gives 16. The font units use a fixed size of 16,
    // as no font is known here; an unlisted unit gives nothing.
    constexpr std::array<Unit, 9> units = {{{"", 1},
                                            {"px", 1},
                                            {"pt", 96.0 / 72},
                                            {"pc", 16},
                                            {"in", 96},
                                            {"cm", 96 / 2.54},
                                            {"mm", 96 / 25.4},
                                            {"em", 16},
                                            {"ex", 8}}};
    for (const Unit& known : units) {
        if (unit == known.name) return value * known.pixels;
    }
    return std::nullopt;
}

}  // namespace converter_core
