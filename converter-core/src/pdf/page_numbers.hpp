#pragma once

// Page numbers as a printed page shows them at its edges: alone on their line ("12", "- 12 -",
// "Page 12", "Page 12 of 40", "12 of 40", "xii"), or at either end of a running head or foot
// ("12    JOURNAL OF GLASS", "ON GLASS    13"). The texts are as shown: trimmed, one space
// between words.

#include <optional>
#include <string_view>
#include <vector>

namespace converter_core::pdf {

// The number of a line that is nothing but a page number. A single letter is as likely a line of
// the text and is no page number.
std::optional<long> whole_line_page_number(std::string_view shown);

enum class NumberSide { Start, End };

// A line with a page number taken off one of its ends; `text` views the rest of the line.
struct LineWithoutNumber {
    std::string_view text;
    NumberSide side;
    long number;
};

// The line without the page-number form at its start, and without the one at its end, for each
// end that holds one and leaves words beside it.
std::vector<LineWithoutNumber> without_page_number(std::string_view shown);

}  // namespace converter_core::pdf
