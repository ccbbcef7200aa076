#pragma once

// Backslashes of the OCR Markdown outside formulas and code. A Markdown-writing OCR service
// escapes punctuation as the book's Markdown reader does ("snake\_case", "5 \* 3", "\# text",
// "1\.", "C:\\Users"): such an escape stays as written, so the reader shows the character alone,
// in the chapter and in the titles it takes from the headings. The LaTeX that no formula pass
// takes, a "\(…\)" pair and a "\[…\]" pair around mathematics, is a text of the page: it is
// written so that the reader shows it byte for byte. Any other backslash ("C:\Users", one
// before a letter or at the end of a line) is a character and is written so that it shows.

#include <string>
#include <string_view>

namespace converter_core::pdf {

// Runs on the Markdown with formula placeholders, which hold no backslash.
std::string keep_literal_backslashes(std::string_view markdown);

}  // namespace converter_core::pdf
