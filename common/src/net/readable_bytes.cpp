/*
 * Reduces an HTML page to the text a reader would see, working on bytes before any decoding. Text
 * between tags is copied unchanged, character references included, while each piece of markup
 * becomes one blank. A script or style element also loses its contents.
 */
#include "common/net/readable_bytes.hpp"

#include <algorithm>

#include "common/ascii_text.hpp"

namespace quirevane::common {
namespace {

// Elements whose contents no reader sees.
constexpr std::string_view kHiddenElements[] = {"script", "style"};

// Where the markup that starts at `at` ends, quoted attribute values included.
std::size_t markup_end(std::string_view page, std::size_t at) {
    if (page.substr(at, 4) == "<!--") {
        // Starting at the dashes of the opening lets "<!-->" count as a whole comment. An unclosed
        // comment swallows the rest of the page.
        const std::size_t end = page.find("-->", at + 2);
        return end == std::string_view::npos ? page.size() : end + 3;
    }
    char quote = 0;
    for (std::size_t i = at + 1; i < page.size(); ++i) {
        const char c = page[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            // Only a quote that opens an attribute value starts quoted text.
            if (page[i - 1] == '=' || is_html_space(page[i - 1])) quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return page.size();
}

}  // namespace

std::string readable_bytes(std::string_view page) {
    std::string text;
    text.reserve(page.size() / 2);
    std::size_t at = 0;
    while (at < page.size()) {
        const std::size_t open = page.find('<', at);
        text.append(page.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
        if (open == std::string_view::npos) break;
        // A '<' before anything else is text, as in "a < b".
        const bool is_markup =
            open + 1 < page.size() && (is_ascii_letter(page[open + 1]) || page[open + 1] == '/' ||
                                       page[open + 1] == '!' || page[open + 1] == '?');
        if (!is_markup) {
            text += '<';
            at = open + 1;
            continue;
        }
        at = markup_end(page, open);
        // Keeps words apart: "one<br>two" gives "one two".
        text += ' ';
        std::size_t name_end = open + 1;
        while (name_end < page.size() && is_ascii_letter(page[name_end])) ++name_end;
        // Empty for closing tags and comments, whose next byte is no letter, so they never count
        // as hidden elements.
        const std::string name = lower_ascii(page.substr(open + 1, name_end - open - 1));
        if (std::ranges::find(kHiddenElements, name) == std::end(kHiddenElements)) continue;
        const std::string closing = "</" + name;
        const auto rest = page.substr(at);
        const auto end =
            std::ranges::search(rest, closing, [](char a, char b) { return lower_ascii(a) == b; });
        // Stops in front of the closing tag, which the next round removes as ordinary markup.
        // Without one, the rest of the page is dropped.
        at = end.empty() ? page.size() : at + static_cast<std::size_t>(end.begin() - rest.begin());
    }
    return text;
}

}  // namespace quirevane::common
