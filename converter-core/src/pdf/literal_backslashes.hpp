#pragma once

// Backslashes of the OCR Markdown outside formulas and code are characters of the page (LaTeX
// such as "\(a+b\)" that no formula pass takes), not Markdown escapes: each is written so that
// the Markdown reader shows it, and ASCII punctuation right after it stays a plain character.
// A backslash that keeps a "$" from opening a formula ("\$5") stays the escape it is, so the
// reader shows the dollar sign alone.

#include <string>
#include <string_view>

namespace converter_core::pdf {

// Runs on the Markdown with formula placeholders, which hold no backslash.
std::string keep_literal_backslashes(std::string_view markdown);

}  // namespace converter_core::pdf
