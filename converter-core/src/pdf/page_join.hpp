#pragma once

// Joins the OCR page texts into one Markdown text, choosing at every page boundary between a
// paragraph break, a line break, a space or nothing (inside CJK text, after a broken word), from
// the block the text before ends in and the one the page opens with: the page goes on in that
// block only where the Markdown reader would take it in (ending_blocks.hpp). A table the next page
// goes on with goes on in the next line, its header row and rule once. A page without text is
// passed over.

#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/ocr_pages.hpp"

namespace converter_core::pdf {

std::string join_page_texts(const std::vector<OcrPageInput>& pages);

bool is_cjk_char(char32_t code_point);

// The text ends in a sentence's mark (closing quotes and brackets aside) or in a display formula.
bool ends_sentence(std::string_view text);

// A line of a few words, as labels, closings and signatures are: fewer than six spaces.
bool is_short_line(std::string_view line);

// The text's first character that is not white space is a letter in lower case.
bool starts_in_lower_case(std::string_view text);

// After leading white space: ASCII digits, ".", then a space or a tab.
bool is_ordered_list_item(std::string_view text);

// After leading white space: a heading, quote, bullet, fence, table row or ordered list item.
bool starts_markdown_block(std::string_view text);

}  // namespace converter_core::pdf
