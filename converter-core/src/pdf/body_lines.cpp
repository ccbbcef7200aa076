#include "engine/pdf/body_lines.hpp"

#include <algorithm>
#include <optional>

#include "engine/pdf/fences.hpp"
#include "engine/pdf/shown_lines.hpp"
#include "engine/pdf/table_rows.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the line ends in a number set apart from its words as a printed page head sets its
// page number: by a gap of two spaces or more, or by a bar ("1. INTRODUCTION    19").
bool ends_in_number_set_apart(std::string_view text) {
    const std::string shown = spaced_text(text);
    const std::size_t words_end = shown.find_last_not_of("0123456789");
    if (words_end == std::string::npos || words_end + 1 == shown.size() || shown.size() - words_end > 7)
        return false;
    const std::string_view before = std::string_view(shown).substr(0, words_end + 1);
    const std::size_t bar = before.find_last_not_of(' ');
    return before.ends_with("  ") || (bar != std::string_view::npos && before[bar] == '|');
}

// "- ", "* ", "+ ", "1. ", "2) " at the line's start, or the marker alone. A numbered line that
// ends in a number set apart is a page head, not a list item.
bool is_list_item(std::string_view text) {
    std::size_t marker = 0;
    if (!text.empty() && (text[0] == '-' || text[0] == '*' || text[0] == '+')) {
        marker = 1;
        if (text[0] == '-' && text.size() > 1 && text.ends_with('-')) return false;
    } else {
        while (marker < text.size() && marker < 9 && is_digit(text[marker])) ++marker;
        if (marker == 0 || marker == text.size() || (text[marker] != '.' && text[marker] != ')'))
            return false;
        ++marker;
        if (ends_in_number_set_apart(text)) return false;
    }
    return marker == text.size() || text[marker] == ' ' || text[marker] == '\t';
}

// A short line with a digit in it, as a printed page number is ("13", "- 13 -", "Page 3-12").
bool holds_number(std::string_view text) {
    return text.size() <= 16 && std::any_of(text.begin(), text.end(), is_digit);
}

}  // namespace

std::vector<bool> body_only_lines(const std::vector<std::string_view>& lines) {
    std::vector<bool> body = table_row_lines(lines);
    std::optional<Fence> open;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = trim(lines[i]);
        const std::optional<Fence> fence = fence_of(text);
        if (open) {
            body[i] = true;
            if (closes_fence(*open, text)) open.reset();
            continue;
        }
        if (fence) {
            open = fence;
            body[i] = true;
            continue;
        }
        if (text.starts_with('#') || is_list_item(text)) body[i] = true;
    }
    // The page ends inside the listing: its last line, where it holds a number, may be the
    // page's number at its foot, which the page-number run decides.
    if (open) {
        const auto last =
            std::find_if(lines.rbegin(), lines.rend(), [](std::string_view line) { return !is_blank(line); });
        if (last != lines.rend() && holds_number(trim(*last)) && !fence_of(trim(*last)))
            body[static_cast<std::size_t>(lines.rend() - last - 1)] = false;
    }
    return body;
}

}  // namespace converter_core::pdf
