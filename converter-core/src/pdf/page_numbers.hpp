#pragma once

// Page numbers as a printed page shows them at its edges: alone on their line ("12", "- 12 -",
// "Page 12", "Page 12 of 40", "Seite 12 von 40", "Strona 12 z 80", "Blz. 12", "12 ページ",
// "第 12 页 共 80 页", "12/40", "[ 12 ]", "xii", "XII", "A-12", "A–12", "S12", and chapter and page
// as "3-12"), or at either end of a running head or foot, set apart from its words by a gap of
// spaces, a bar, a dot or a comma ("12    JOURNAL OF GLASS", "ON GLASS | 13", "Journal of Glass 3
// (2024), 14"). The texts are as the reader is shown them: no escapes, every kind of space a plain
// space, full-width digits as ASCII digits.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace converter_core::pdf {

// A page number and the series it counts in: "1" for digits, "i" and "I" for small and capital
// roman numerals, or what stands before the digits and a dash ("A-12" and "A12" count in "A-",
// page 12 of chapter 3, "3-12", in "3-").
struct PageNumber {
    long value = 0;
    std::string series = "1";

    bool operator==(const PageNumber&) const = default;
};

// The number of a line that is nothing but a page number; `shown` has one space between words.
// A single letter is as likely a line of the text and is no page number.
std::optional<PageNumber> whole_line_page_number(std::string_view shown);

enum class NumberSide { Start, End };

// A line with a page number taken off one of its ends; `text` views the rest of the line.
struct LineWithoutNumber {
    std::string_view text;
    NumberSide side;
    PageNumber number;
};

// The line without the page number set apart at its start, and without the one set apart at its
// end, for each end that holds one and leaves words beside it. `spaced` keeps its runs of spaces,
// which tell a gap from the space between two words ("Exercise 3" carries no page number).
std::vector<LineWithoutNumber> without_page_number(std::string_view spaced);

// A page number in digits after the word for "page" and before the count of pages, inside a line
// and not set apart from its words ("Case 1:23-cv-04103 Document 88 Filed 03/12/24 Page 3 of 22"):
// the words before it and after it (the count among them), and the number.
struct NumberInside {
    std::string_view before;
    std::string_view after;
    PageNumber number;
};

std::optional<NumberInside> page_number_inside(std::string_view shown);

}  // namespace converter_core::pdf
