/*
 * Finds code in two separate passes over the same text: line by line for fences, then from
 * backquote to backquote for spans. Both append byte ranges, end excluded, to one list. That list
 * is not sorted as a whole and its ranges may overlap, so lies_in tests them one by one instead of
 * relying on their order.
 */
#include "engine/pdf/code_ranges.hpp"

#include <algorithm>
#include <optional>

namespace converter_core::pdf {
namespace {

bool is_fence(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || start > 3) return false;
    const std::string_view rest = line.substr(start);
    return rest.starts_with("```") || rest.starts_with("~~~");
}

void add_fenced_code(std::string_view text, std::vector<TextRange>& ranges) {
    std::size_t start = 0;
    std::optional<std::size_t> open;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (is_fence(text.substr(start, end - start))) {
            if (open) ranges.push_back({*open, end});
            // Fence lines open and close in turn. In "```\na\n```" the first sets `open` to 0 and
            // the second, ending at 9, gives the range 0 to 9.
            open = open ? std::nullopt : std::optional(start);
        }
        start = end + 1;
    }
    if (open) ranges.push_back({*open, text.size()});
}

// For "``a`b``" the opening run has length 2, the single backquote at 3 is passed over, and the
// run at 5 closes, giving the range 2 to 5.
void add_code_spans(std::string_view text, std::vector<TextRange>& ranges) {
    std::size_t at = text.find('`');
    while (at != std::string_view::npos) {
        if (is_backslash_escaped(text, at)) {
            at = text.find('`', at + 1);
            continue;
        }
        const std::size_t run_end = text.find_first_not_of('`', at);
        if (run_end == std::string_view::npos) return;
        const std::size_t length = run_end - at;
        const std::size_t paragraph_end = std::min(text.find("\n\n", run_end), text.size());
        std::size_t close = run_end;
        std::optional<std::size_t> found;
        // Closing runs are not tested for a backslash, because inside a code span it is an
        // ordinary character.
        while ((close = text.find('`', close)) != std::string_view::npos && close < paragraph_end) {
            const std::size_t close_end = std::min(text.find_first_not_of('`', close), text.size());
            if (close_end - close == length) {
                found = close;
                break;
            }
            close = close_end;
        }
        if (!found) {
            // The whole unmatched run is skipped, so no shorter part of it is tried as an opening.
            at = text.find('`', run_end);
            continue;
        }
        ranges.push_back({run_end, *found});
        at = text.find('`', *found + length);
    }
}

}  // namespace

bool is_backslash_escaped(std::string_view text, std::size_t at) {
    std::size_t backslashes = 0;
    while (at > backslashes && text[at - backslashes - 1] == '\\') ++backslashes;
    // Backslashes pair up: after two of them the character stands free, after three it is escaped.
    return backslashes % 2 == 1;
}

std::vector<TextRange> find_code_ranges(std::string_view markdown) {
    std::vector<TextRange> ranges;
    add_fenced_code(markdown, ranges);
    add_code_spans(markdown, ranges);
    return ranges;
}

bool lies_in(const std::vector<TextRange>& ranges, std::size_t at) {
    return std::ranges::any_of(ranges,
                               [at](const TextRange& range) { return at >= range.begin && at < range.end; });
}

}  // namespace converter_core::pdf
