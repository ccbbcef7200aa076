#pragma once

// An OCR line as the reader is shown it, for comparing lines across the pages: no Markdown
// escapes, every kind of space a plain space, full-width digits as ASCII digits; its runs of
// spaces collapsed, and case aside.

#include <string>
#include <string_view>

namespace converter_core::pdf {

// The text as shown, its spacing kept: a backslash before ASCII punctuation is a Markdown escape,
// every kind of space is a space and full-width digits are digits.
std::string spaced_text(std::string_view text);

// A run of spaces shows as one space.
std::string collapsed(std::string_view spaced);

// The text as shown, case aside.
std::string folded(std::string_view shown);

// What two lines that differ only by case or by the counting numbers they hold share: the folded
// text with each run of digits as one sign.
std::string repeat_key(std::string_view shown);

}  // namespace converter_core::pdf
