/*
 * Decodes character references in a single left-to-right scan shared by three public functions,
 * which differ in the table of named references they pass and in whether numeric ones count. At
 * each "&" the named table is tried first, then the numeric form; if neither fits, the "&" is
 * copied as plain text.
 */
#include "engine/html/html_entities.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "common/utf8_text.hpp"

namespace converter_core {
namespace {

using NamedReference = std::pair<std::string_view, std::string_view>;

constexpr NamedReference ampersand[] = {{"&amp;", "&"}};
constexpr NamedReference markup[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}};
constexpr NamedReference html[] = {
    {"&quot;", "\""}, {"&amp;", "&"}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}};

// The numeric reference at text[i] ("&#…;" or "&#x…;", at most 8 digits): its code point and
// its length, or nothing when none starts there.
std::optional<std::pair<std::uint32_t, std::size_t>> numeric_reference(std::string_view text, std::size_t i) {
    // The caller has already found "&" at i; this also makes sure that one character follows "&#"
    // before it is read.
    if (i + 2 >= text.size() || text[i + 1] != '#') return std::nullopt;
    const bool hex = text[i + 2] == 'x' || text[i + 2] == 'X';
    std::size_t j = i + (hex ? 3 : 2);
    std::uint32_t code = 0;
    std::size_t digits = 0;
    while (j < text.size() && digits < 8) {
        const char c = text[j];
        const int value = (c >= '0' && c <= '9')          ? c - '0'
                          : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                          : -1;
        if (value < 0) break;
        // Eight digits cannot overflow: the largest hexadecimal value is 0xFFFFFFFF, which just
        // fits 32 bits.
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
        ++j;
        ++digits;
    }
    // A ninth digit stands where ";" is expected, so a longer number is refused and stays as text.
    if (digits == 0 || j >= text.size() || text[j] != ';') return std::nullopt;
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    // The length runs from "&" through ";": for "&#233;" at 0, j stops at 5 and the result is code
    // 233, length 6.
    return std::pair{code, j + 1 - i};
}

std::string decode(std::string_view text, std::span<const NamedReference> named, bool numeric) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    // This is enough room, since no reference decodes to more bytes than it is written with.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        bool replaced = false;
        for (const auto& [reference, value] : named) {
            if (text.substr(i, reference.size()) == reference) {
                out += value;
                i += reference.size();
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        if (numeric) {
            if (const auto reference = numeric_reference(text, i)) {
                quirevane::common::append_utf8(out, reference->first);
                i += reference->second;
                continue;
            }
        }
        // Just the "&" is copied, so a reference right behind it is still seen: "&&lt;" gives
        // "&<".
        out += text[i++];
    }
    return out;
}

}  // namespace

std::string decode_ampersands(std::string_view text) {
    return decode(text, ampersand, false);
}

std::string decode_markup_references(std::string_view text) {
    return decode(text, markup, false);
}

std::string unescape_html_entities(std::string_view text) {
    return decode(text, html, true);
}

}  // namespace converter_core
