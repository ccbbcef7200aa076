/*
 * Cuts CSS text into pieces at the semicolons and braces that stand outside strings, comments,
 * escapes and parentheses, and copies them out in order. A piece that is not a selector or prelude
 * is reduced to its plain property name and looked up in two lists, whole names and prefixes; a
 * match leaves it out.
 */
#include "engine/svg/reader_only_style.hpp"

#include <array>

#include "common/ascii_text.hpp"
#include "engine/svg/style_values.hpp"

namespace converter_core {
namespace {

constexpr std::array<std::string_view, 6> reader_only_properties = {
    "text-shadow", "box-shadow", "backdrop-filter", "animation", "transition", "offset-path"};
// The hyphen limits the first two to longhands, so the bare shorthands need their own entries
// above.
constexpr std::array<std::string_view, 4> reader_only_prefixes = {"animation-", "transition-", "-webkit-",
                                                                  "-moz-"};

// A declaration's property name as a reader reads it: comments and blanks around it gone, CSS
// escapes decoded, lower-cased.
std::string property_name(std::string_view declaration) {
    const std::size_t colon = declaration.find(':');
    // Without a colon the name is empty and matches neither list, so the piece is kept.
    if (colon == std::string_view::npos) return {};
    std::string_view written = declaration.substr(0, colon);
    std::string name;
    for (std::size_t at = 0; at < written.size();) {
        if (written.compare(at, 2, "/*") == 0) {
            const std::size_t end = written.find("*/", at + 2);
            at = end == std::string_view::npos ? written.size() : end + 2;
            continue;
        }
        name += written[at++];
    }
    // Lower-casing comes last, so that a capital spelt as an escape is folded too.
    return quirevane::common::lower_ascii(quirevane::common::trim_html_space(css_unescaped(name)));
}

}  // namespace

bool is_reader_only_property(std::string_view property) {
    for (std::string_view name : reader_only_properties) {
        if (property == name) return true;
    }
    for (std::string_view prefix : reader_only_prefixes) {
        if (property.starts_with(prefix)) return true;
    }
    return false;
}

std::string without_reader_only_declarations(std::string_view style) {
    std::string out;
    out.reserve(style.size());
    std::size_t start = 0;
    char quote = 0;
    int parentheses = 0;
    for (std::size_t at = 0; at <= style.size(); ++at) {
        // The step past the end acts as a semicolon, so a last declaration without one is still
        // judged.
        const char c = at < style.size() ? style[at] : ';';
        if (quote) {
            if (c == '\\')
                ++at;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c == '\\') {
            ++at;
            continue;
        }
        if (c == '/' && at + 1 < style.size() && style[at + 1] == '*') {
            const std::size_t end = style.find("*/", at + 2);
            at = end == std::string_view::npos ? style.size() : end + 1;
            continue;
        }
        if (c == '(') ++parentheses;
        if (c == ')' && parentheses > 0) --parentheses;
        // The semicolon in url(data:image/png;base64,AA) is inside parentheses and ends nothing.
        if (parentheses > 0 || (c != ';' && c != '{' && c != '}')) continue;
        // A piece that ends in "{" is a rule's selector or an at-rule's prelude; any other is a
        // declaration (or nothing).
        const std::string_view piece = style.substr(start, std::min(at, style.size()) - start);
        const bool removed = c != '{' && is_reader_only_property(property_name(piece));
        if (!removed) out += piece;
        // A removed declaration takes its semicolon along but leaves a closing brace, which still
        // has to end the rule: a{color:red;transition:1s} becomes a{color:red;}.
        if (at < style.size() && !(removed && c == ';')) out += c;
        start = at + 1;
    }
    return out;
}

}  // namespace converter_core
