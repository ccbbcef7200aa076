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
// The language and writing direction of a chapter's text, put on its body; empty when unknown.
struct TextLanguage {
    std::string lang;  // a language tag such as "ar" or "zh-Hant"
    std::string dir;   // "ltr", "rtl" or "auto"
};

// A language tag of letters, digits and hyphens ("en", "zh-Hant-TW"); a direction of the three.
bool is_language_tag(std::string_view tag);
bool is_text_direction(std::string_view dir);

// The body start tag's language attributes (" xml:lang=\"ar\" lang=\"ar\" dir=\"rtl\""), leaving
// out what is not a valid tag or direction.
std::string language_attributes(const TextLanguage& language, bool xhtml);

std::string chapter_xhtml(std::string_view title, std::string_view html, const TextLanguage& language = {});

// "chapter_001.xhtml" ... "chapter_042.xhtml" ... "chapter_1000.xhtml".
std::string chapter_file_name(std::size_t number);

}  // namespace converter_core
