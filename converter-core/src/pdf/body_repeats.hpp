#pragma once

// A running line of a printed book never stands inside a page's body. A line that stands after
// the first body line of a page and before its last on two pages or more is body wherever it
// stands, and so is a line that differs from it only by case or a counting number (speaker names,
// a refrain, labels that open some pages and stand inside others). One such place is not enough:
// a title page, a cover or a dedication shows the book's title or running head once in its text.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace converter_core::pdf {

// A page as its edge bands leave it.
struct BandedPage {
    std::vector<std::string> running;     // the running lines its bands took, as shown
    std::vector<std::string_view> inner;  // its lines after the first line of its body and before its last
};

// The repeat keys (see `repeat_key`) of the running lines taken that stand inside the bodies of
// two pages or more.
std::unordered_set<std::string> running_lines_inside_bodies(const std::vector<BandedPage>& pages);

}  // namespace converter_core::pdf
