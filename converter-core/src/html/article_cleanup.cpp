/*
 * Rewrites article HTML as text, with regular expressions and no parsed tree, so tags are matched
 * as they are spelled, lower case included. Headings take two readings: the first collects the
 * levels in use, the second renumbers opening and closing tags from one shared map. The clean-up
 * is a chain of deletions, each working on the result of the one before, ending with the picture
 * addresses.
 */
#include "engine/html/article_cleanup.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "engine/html/html_entities.hpp"
#include "engine/pictures/image_tag_pattern.hpp"
#include "engine/regex_text.hpp"

namespace converter_core {
namespace {

// Reads one decimal digit of any script as its value; nullopt-like -1 when it is not ASCII.
int ascii_digit_value(std::string_view digit) {
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return digit[0] - '0';
    return -1;
}

}  // namespace

std::string relevel_headings(std::string_view html) {
    static const RE2 opening("<h(\\p{Nd})([^>]*)>");
    static const RE2 closing("</h(\\p{Nd})>");

    std::vector<int> levels;
    re2::StringPiece input(html.data(), html.size());
    re2::StringPiece digit;
    // Each match moves `input` past itself, so the loop ends once no opening tag is left; `html`
    // stays untouched for the rewriting below.
    while (RE2::FindAndConsume(&input, opening, &digit)) {
        const int level = ascii_digit_value(std::string_view(digit.data(), digit.size()));
        if (level >= 0 && std::find(levels.begin(), levels.end(), level) == levels.end())
            levels.push_back(level);
    }
    if (levels.empty()) return std::string(html);
    std::sort(levels.begin(), levels.end());
    std::map<int, int> assigned;
    // Levels 1, 2 and 4 become 3, 4 and 5; with five or more levels, the fourth and all deeper
    // ones share 6.
    for (std::size_t i = 0; i < levels.size(); ++i)
        assigned[levels[i]] = std::min(3 + static_cast<int>(i), 6);

    auto new_level = [&](std::string_view digit_text) -> int {
        const int level = ascii_digit_value(digit_text);
        const auto found = assigned.find(level);
        // A closing tag whose level no opening tag has, or a digit that is not ASCII, finds no
        // entry and its tag stays as written.
        return found == assigned.end() ? -1 : found->second;
    };
    const std::string opened = replace_all(html, opening, [&](const std::vector<std::string_view>& groups) {
        const int level = new_level(groups[1]);
        if (level < 0) return std::string(groups[0]);
        return "<h" + std::to_string(level) + std::string(groups[2]) + ">";
    });
    // The first replacement changed opening tags alone, so closing tags still carry the old
    // numbers that the map is keyed by.
    return replace_all(opened, closing, [&](const std::vector<std::string_view>& groups) {
        const int level = new_level(groups[1]);
        if (level < 0) return std::string(groups[0]);
        return "</h" + std::to_string(level) + ">";
    });
}

std::string clean_readability_html(std::string_view html) {
    const std::string space = unicode_space();
    // \b before "name" in Unicode terms: the character before is not a word character.
    static const RE2 main_start("<main[^>]*>");
    static const RE2 main_end("</main>");
    static const RE2 page_id(space + "*id" + space + "*=" + space + "*[\"']readability-page-1[\"']");
    static const RE2 source_set(space + "*srcset" + space + "*=" + space + "*[\"'][^\"']*[\"']");
    // The optional group must end in a character that is not part of a word, so "name" can follow
    // other attributes but is not found inside "filename". An anchor with anything but space in it
    // does not match.
    static const RE2 empty_named_anchor("<a" + space + "(?:[^>]*[^>\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}])?name" +
                                        space + "*=" + space + "*[\"'][^\"']*[\"'][^>]*>" + space + "*</a>");

    std::string text = delete_all(html, main_start);
    text = delete_all(text, main_end);
    text = delete_all(text, page_id);
    text = delete_all(text, source_set);
    text = delete_all(text, empty_named_anchor);
    return replace_all(text, image_tag_with_source(), [](const std::vector<std::string_view>& groups) {
        return std::string(groups[1]) + decode_ampersands(groups[2]) + std::string(groups[3]);
    });
}

}  // namespace converter_core
