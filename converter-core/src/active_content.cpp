/*
 * Copies HTML and leaves out script elements, attributes whose names begin with "on", and link
 * attributes that hold a javascript: address. remove_active_content walks from one "<" to the next
 * and hands each complete start tag other than script to clean_tag, which has read_attributes
 * split it and is_active judge each part. The helpers work on views into the caller's text and on
 * offsets inside the tag, so removal is a matter of skipping ranges and the rest keeps its exact
 * bytes. Comments pass unchanged; an unfinished tag or an unclosed script ends the output.
 */
#include "active_content.hpp"

#include <optional>
#include <vector>

#include "ascii_text.hpp"

namespace converter_core {
namespace {

// Tries each position in turn and returns npos once the needle no longer fits, which also covers a
// start beyond the end.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (equal_ignoring_ascii_case(text.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

bool is_tag_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// start and end bound the range to cut, separators in front included, so that a removed attribute
// leaves no gap. Both views point into the tag and are valid only as long as its text.
struct TagAttribute {
    std::string_view name;
    std::string_view value;  // without quotes
    std::size_t start;       // offset of the white space before the name, inside the tag
    std::size_t end;
};

// Reads the attributes of a start tag "<name ...>" (tag holds the whole tag).
std::vector<TagAttribute> read_attributes(std::string_view tag, std::size_t name_end) {
    std::vector<TagAttribute> attributes;
    std::size_t i = name_end;
    // Needs a tag that really ends in ">": the subtraction would wrap around on an empty view. The
    // caller passes only tags whose end it has found.
    const std::size_t limit = tag.size() - 1;  // the closing ">"
    while (i < limit) {
        const std::size_t start = i;
        while (i < limit && (is_tag_space(tag[i]) || tag[i] == '/')) ++i;
        const std::size_t name_start = i;
        while (i < limit && !is_tag_space(tag[i]) && tag[i] != '=' && tag[i] != '/') ++i;
        if (i == name_start) break;
        TagAttribute attribute{tag.substr(name_start, i - name_start), {}, start, i};
        // Looks ahead with a separate index, so that white space after a name without a value is
        // left for the next attribute's range.
        std::size_t after_name = i;
        while (after_name < limit && is_tag_space(tag[after_name])) ++after_name;
        if (after_name < limit && tag[after_name] == '=') {
            i = after_name + 1;
            while (i < limit && is_tag_space(tag[i])) ++i;
            if (i < limit && (tag[i] == '"' || tag[i] == '\'')) {
                const auto close = tag.find(tag[i], i + 1);
                // A value whose quote is never closed runs up to the final ">".
                const std::size_t value_end =
                    close == std::string_view::npos || close > limit ? limit : close;
                attribute.value = tag.substr(i + 1, value_end - i - 1);
                i = value_end < limit ? value_end + 1 : limit;
            } else {
                // Only white space ends an unquoted value; a slash belongs to it, as in href=/a/b.
                const std::size_t value_start = i;
                while (i < limit && !is_tag_space(tag[i])) ++i;
                attribute.value = tag.substr(value_start, i - value_start);
            }
        }
        attribute.end = i;
        attributes.push_back(attribute);
    }
    return attributes;
}

bool is_javascript_url(std::string_view value) {
    std::string compact;
    // Stops at 11 characters, the length of "javascript:", so a long address is not copied in
    // full. " Java\nScript:f()" is reduced to exactly that prefix.
    for (char c : value) {
        // Browsers ignore white space and control characters inside the scheme.
        if (static_cast<unsigned char>(c) > 0x20) compact += lower_ascii(c);
        if (compact.size() >= 11) break;
    }
    return compact.starts_with("javascript:");
}

bool is_active(const TagAttribute& attribute) {
    const std::string_view name = attribute.name;
    // Goes by the prefix and not by a list of events, so an unknown name such as "onfoo" is
    // removed as well; a bare "on" stays.
    if (name.size() > 2 && lower_ascii(name[0]) == 'o' && lower_ascii(name[1]) == 'n') return true;
    for (std::string_view url_name : {"href", "src", "action", "formaction", "xlink:href"}) {
        if (equal_ignoring_ascii_case(name, url_name)) return is_javascript_url(attribute.value);
    }
    return false;
}

// The tag without its active attributes, or nullopt when it has none.
std::optional<std::string> clean_tag(std::string_view tag, std::size_t name_end) {
    const auto attributes = read_attributes(tag, name_end);
    std::string cleaned;
    std::size_t copied = 0;
    bool changed = false;
    for (const auto& attribute : attributes) {
        if (!is_active(attribute)) continue;
        // Copies what lies between the last cut and this one. In <p onclick="f()" id=a> the
        // attribute covers offsets 2 to 16, so "<p" is copied here and " id=a>" after the loop.
        cleaned.append(tag.substr(copied, attribute.start - copied));
        copied = attribute.end;
        changed = true;
    }
    if (!changed) return std::nullopt;
    cleaned.append(tag.substr(copied));
    return cleaned;
}

}  // namespace

std::string remove_active_content(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    // i is the first position not yet dealt with; every pass moves it past the "<" it found or
    // leaves the loop.
    while (i < html.size()) {
        const auto open = html.find('<', i);
        if (open == std::string_view::npos) break;
        out.append(html.substr(i, open - i));
        if (html.substr(open).starts_with("<!--")) {
            const auto close = html.find("-->", open + 4);
            const std::size_t end = close == std::string_view::npos ? html.size() : close + 3;
            out.append(html.substr(open, end - open));
            i = end;
            continue;
        }
        // End tags, declarations and a plain "a < b" come through here: only the "<" is copied,
        // and the rest follows as ordinary text.
        if (open + 1 >= html.size() || !is_letter(html[open + 1])) {
            out += '<';
            i = open + 1;
            continue;
        }
        std::size_t name_end = open + 1;
        while (name_end < html.size() && !is_tag_space(html[name_end]) && html[name_end] != '>' &&
               html[name_end] != '/')
            ++name_end;
        const std::string_view name = html.substr(open + 1, name_end - open - 1);
        std::size_t tag_end = open + 1;
        // Holds the open quote character, so that the ">" in alt="a > b" does not end the tag and
        // an apostrophe inside double quotes does not count.
        char quote = 0;
        while (tag_end < html.size() && (quote != 0 || html[tag_end] != '>')) {
            if (quote == 0 && (html[tag_end] == '"' || html[tag_end] == '\'')) {
                quote = html[tag_end];
            } else if (quote != 0 && html[tag_end] == quote) {
                quote = 0;
            }
            ++tag_end;
        }
        if (tag_end >= html.size()) {
            // An unterminated tag at the end: nothing of it can run, drop it.
            break;
        }
        if (equal_ignoring_ascii_case(name, "script")) {
            // The search jumps over the script's content, so a "<" in its code is never taken for
            // a tag. Leaving out the ">" also finds "</script >"; x<script>1<2</script>y becomes
            // "xy".
            const auto close = find_ignoring_case(html, "</script", tag_end);
            if (close == std::string_view::npos) break;
            const auto close_end = html.find('>', close);
            i = close_end == std::string_view::npos ? html.size() : close_end + 1;
            continue;
        }
        const std::string_view tag = html.substr(open, tag_end + 1 - open);
        // clean_tag sees only the tag, so the end of the name is passed relative to its "<".
        if (auto cleaned = clean_tag(tag, name_end - open)) {
            out += *cleaned;
        } else {
            out.append(tag);
        }
        i = tag_end + 1;
    }
    // Tells the two ways out of the loop apart: with no "<" left the remainder is plain text and
    // is copied, while a remaining "<" marks the unfinished tag or unclosed script that is
    // dropped.
    if (i < html.size() && html.find('<', i) == std::string_view::npos) out.append(html.substr(i));
    return out;
}

}  // namespace converter_core
