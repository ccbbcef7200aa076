#pragma once

// The fixed documents of a book: stylesheets, title page, chapter document, file names.

#include <optional>
#include <string>
#include <string_view>

namespace converter_core {

std::string base_stylesheet();
std::string math_stylesheet();
// The base rules, then the math block when asked for, then the extra rules when given.
std::string build_stylesheet(bool include_math_css, const std::optional<std::string>& extra_css);

std::string title_page_xhtml(std::string_view title);
std::string chapter_xhtml(std::string_view title, std::string_view html);

// "chapter_001.xhtml" ... "chapter_042.xhtml" ... "chapter_1000.xhtml".
std::string chapter_file_name(std::size_t number);

}  // namespace converter_core
