#pragma once

// Dollar signs of the OCR Markdown that open no formula: an escaped "\$", money written as
// "$5 ... $10" on one line, and every "$" inside a code span or a fenced code block. The
// formula passes work on a copy in which these signs are replaced by one stand-in byte (the
// copy keeps every offset), and the stand-in is turned back into "$" afterwards.

#include <string>
#include <string_view>

namespace converter_core::pdf {

// A control character no XHTML text may hold, so it never occurs in a book's Markdown.
inline constexpr char literal_dollar = '\x1A';

// The text with every dollar sign that opens no formula replaced by `literal_dollar`.
std::string mask_literal_dollars(std::string_view markdown);

// Every `literal_dollar` back to "$".
std::string unmask_literal_dollars(std::string_view text);

}  // namespace converter_core::pdf
