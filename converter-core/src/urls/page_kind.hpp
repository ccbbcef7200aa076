#pragma once

// Whether a fetched answer is a web page at all: an address may answer a PDF, a picture or JSON,
// whose bytes must not become a chapter.

#include <optional>
#include <string>
#include <string_view>

namespace converter_core {

// The media type of an answer that is no web page, or nothing for one. The first bytes decide
// first (a PDF, a picture, an archive or binary data is never a page, whatever it is labelled),
// then the declared type: only text/html and application/xhtml+xml are pages; an answer that
// declares no type is judged by its bytes alone.
std::optional<std::string> not_a_web_page(std::string_view body,
                                          const std::optional<std::string>& content_type);

}  // namespace converter_core
