#pragma once

// The HTML page of one chapter of a web book (a tab or a fetched address), as written into the
// work folder before the book is made. Titles, addresses and error texts are escaped here, and
// the address is shown without user information (there and in the error text); the body is HTML
// and goes in unchanged.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/epub/epub_documents.hpp"

namespace converter_core {

// "<n>. <title>" as page title and heading, the source line with the address, then the body.
std::string chapter_page(std::size_t number, std::string_view title, std::string_view source_url,
                         std::string_view body, const TextLanguage& language = {});

// "<n>. Failed to fetch", the source line, and the error text in red.
std::string failed_chapter_page(std::size_t number, std::string_view source_url, std::string_view error_text);

// A path as log records show it: between double quotes, with backslashes and double quotes
// inside preceded by a backslash.
std::string quoted_for_log(std::string_view text);

}  // namespace converter_core
