/*
 * Rewrites text by RE2 matches in one pass: the text between matches is copied through, and a
 * callback supplies what replaces each match. delete_all is the same pass with a callback that
 * returns nothing.
 */
#include "engine/regex_text.hpp"

namespace converter_core {

std::string unicode_space() {
    return "[" + std::string(unicode_space_class_body) + "]";
}

namespace {

// Length of the UTF-8 sequence that starts with `lead` (1 for stray bytes).
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string replace_all(std::string_view text, const RE2& pattern,
                        const std::function<std::string(const std::vector<std::string_view>&)>& replacement) {
    // Group 0, the whole match, takes the extra slot. For an invalid pattern RE2 reports -1
    // groups, so the count is 0, Match fails and the text comes back unchanged.
    const int group_count = pattern.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(group_count));
    std::vector<std::string_view> views(static_cast<std::size_t>(group_count));
    const re2::StringPiece input(text.data(), text.size());
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;  // where the next search starts
    std::size_t copied = 0;    // text before this is already in `out`
    // The bound includes text.size() so that an empty match at the very end is found. Searching
    // the whole input from an offset, not a cut-off piece, lets ^ and \b take account of the text
    // before it.
    while (position <= text.size() &&
           pattern.Match(input, position, text.size(), RE2::UNANCHORED, groups.data(), group_count)) {
        const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
        const std::size_t end = start + groups[0].size();
        for (int i = 0; i < group_count; ++i) {
            // A group that took no part in the match has null data and becomes an empty view. The
            // views point into `text`, and the vector is refilled for the next match.
            views[static_cast<std::size_t>(i)] =
                groups[static_cast<std::size_t>(i)].data()
                    ? std::string_view(groups[static_cast<std::size_t>(i)].data(),
                                       groups[static_cast<std::size_t>(i)].size())
                    : std::string_view();
        }
        out.append(text.substr(copied, start - copied));
        out += replacement(views);
        copied = end;
        // With "a*" replaced by "-", "baac" becomes "-b--c-": an empty match before b, the match
        // "aa", then empty matches before c and at the end.
        if (end == start) {
            // An empty match: step over one character so the search moves on.
            if (start >= text.size()) break;
            const std::size_t step =
                std::min(utf8_length(static_cast<unsigned char>(text[start])), text.size() - start);
            out.append(text.substr(start, step));
            copied = start + step;
            position = copied;
        } else {
            position = end;
        }
    }
    out.append(text.substr(std::min(copied, text.size())));
    return out;
}

std::string delete_all(std::string_view text, const RE2& pattern) {
    return replace_all(text, pattern, [](const std::vector<std::string_view>&) { return std::string(); });
}

}  // namespace converter_core
