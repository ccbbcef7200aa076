/*
 * Reads the brace block that may end a heading line and turns it into attribute text for the
 * heading's start tag. find_heading_attribute_block isolates the braces and hands their inside to
 * parse_block, which gives up on the first word it cannot read, so a block applies whole or not at
 * all. Parsing does not check names; heading_attribute_markup decides which of them may stand in
 * the tag. The functions share no state.
 */
#include "engine/markdown/heading_attributes.hpp"

#include <algorithm>

#include "common/ascii_text.hpp"
#include "engine/html/html_escaping.hpp"

namespace converter_core {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

bool is_name_start(char c) {
    // Bytes from 0x80 up belong to non-ASCII UTF-8 characters and pass undecoded. Where char is
    // signed they are negative, hence the cast.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// Parses the inside of the braces.
std::optional<HeadingAttributes> parse_block(std::string_view inside) {
    HeadingAttributes attributes;
    std::size_t i = 0;
    auto word_end = [&](std::size_t from) {
        while (from < inside.size() && !is_space(inside[from]) && inside[from] != '=') ++from;
        return from;
    };
    while (i < inside.size()) {
        if (is_space(inside[i])) {
            ++i;
            continue;
        }
        if (inside[i] == '#' || inside[i] == '.') {
            const char sigil = inside[i];
            // An id or class runs to the next white space, so "#a.b" is the one id "a.b", not an
            // id and a class.
            std::size_t end = i + 1;
            while (end < inside.size() && !is_space(inside[end])) ++end;
            const std::string_view value = inside.substr(i + 1, end - i - 1);
            if (value.empty()) return std::nullopt;
            if (sigil == '#') {
                // A later id replaces an earlier one, while classes add up.
                attributes.id = value;
            } else {
                attributes.classes.emplace_back(value);
            }
            i = end;
            continue;
        }
        // Only a dash standing alone means the class "unnumbered"; "-x=1" goes on to be read as a
        // key and value.
        if (inside[i] == '-' && (i + 1 == inside.size() || is_space(inside[i + 1]))) {
            attributes.classes.emplace_back("unnumbered");
            ++i;
            continue;
        }
        const std::size_t key_end = word_end(i);
        const std::string_view key = inside.substr(i, key_end - i);
        // A bare word such as "note" has no "=" and "=x" has an empty key; either rejects the
        // whole block.
        if (key.empty() || key_end >= inside.size() || inside[key_end] != '=') return std::nullopt;
        std::size_t value_start = key_end + 1;
        std::string value;
        if (value_start < inside.size() && (inside[value_start] == '"' || inside[value_start] == '\'')) {
            const char quote = inside[value_start];
            const auto close = inside.find(quote, value_start + 1);
            if (close == std::string_view::npos) return std::nullopt;
            value = inside.substr(value_start + 1, close - value_start - 1);
            i = close + 1;
        } else {
            // Only white space ends an unquoted value: "a=b=c" gives the key "a" and the value
            // "b=c".
            std::size_t end = value_start;
            while (end < inside.size() && !is_space(inside[end])) ++end;
            value = inside.substr(value_start, end - value_start);
            i = end;
        }
        attributes.pairs.emplace_back(std::string(key), std::move(value));
    }
    return attributes;
}

}  // namespace

std::optional<HeadingAttributeBlock> find_heading_attribute_block(std::string_view line) {
    while (!line.empty() && (is_space(line.back()) || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || line.back() != '}') return std::nullopt;
    // The last "{" counts, so "A {b} {#c}" yields "{#c}". The line is known to end in "}", so the
    // "{" lies before it and the length taken for the inside cannot wrap.
    const auto open = line.rfind('{');
    if (open == std::string_view::npos) return std::nullopt;
    // An odd run of backslashes before a brace escapes it.
    auto escaped = [&](std::size_t at) {
        std::size_t backslashes = 0;
        while (at > backslashes && line[at - backslashes - 1] == '\\') ++backslashes;
        return backslashes % 2 == 1;
    };
    if (escaped(open) || escaped(line.size() - 1)) return std::nullopt;
    const std::string_view inside = line.substr(open + 1, line.size() - open - 2);
    if (inside.find('}') != std::string_view::npos) return std::nullopt;
    auto attributes = parse_block(inside);
    if (!attributes) return std::nullopt;
    // Only the line's end was trimmed, so the offset also holds in the caller's line.
    return HeadingAttributeBlock{open, std::string(line.substr(open)), std::move(*attributes)};
}

std::string heading_attribute_markup(const HeadingAttributes& attributes) {
    std::string markup;
    if (!attributes.id.empty()) markup += " id=\"" + escape_html_attribute(attributes.id) + "\"";
    if (!attributes.classes.empty()) {
        std::string joined;
        for (const auto& name : attributes.classes) joined += (joined.empty() ? "" : " ") + name;
        markup += " class=\"" + escape_html_attribute(joined) + "\"";
    }
    bool epub_namespace = false;
    for (const auto& [written_key, value] : attributes.pairs) {
        // The PDF chapter marks write "epub-type"; the book needs the EPUB namespace's attribute.
        const std::string key = written_key == "epub-type" ? "epub:type" : written_key;
        const bool valid_name = is_name_start(key[0]) &&
                                std::all_of(key.begin(), key.end(), [](char c) { return is_name_char(c); });
        // The id and class have fields of their own, and XML rejects a tag that carries one
        // attribute twice. Lowering the key also catches "OnClick".
        if (!valid_name || quirevane::common::lower_ascii(key).starts_with("on") || key == "id" ||
            key == "class")
            continue;
        const auto colon = key.find(':');
        if (colon != std::string::npos) {
            // Only the EPUB prefix can be declared here; any other prefix would be unbound.
            if (key.substr(0, colon) != "epub" || key.find(':', colon + 1) != std::string::npos) continue;
            epub_namespace = true;
        }
        markup += " " + key + "=\"" + escape_html_attribute(value) + "\"";
    }
    // Declared once after the loop, however many "epub:" attributes were written.
    if (epub_namespace) markup += " xmlns:epub=\"http://www.idpf.org/2007/ops\"";
    return markup;
}

}  // namespace converter_core
