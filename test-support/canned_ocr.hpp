#pragma once

// What a PDF bridge answers for a book: pages with a running header and a page-number footer,
// a chapter heading every few pages, footnotes, display and inline formulas and small pictures.

#include <cstddef>
#include <string>
#include <vector>

namespace quirevane::test_support {

struct CannedOcrShape {
    std::size_t pages = 3;
    std::size_t formulas = 6;  // spread over the pages, about a third of them display formulas
    std::size_t pages_per_chapter = 2;
    std::size_t pictures_every = 2;  // a picture on every n-th page
};

// The whole bridge reply: {"success": true, "data": {"pages": [...]}}.
std::string canned_ocr_reply(const CannedOcrShape& shape);

// A bridge reply of the given page texts, indexed from 0, without pictures.
std::string ocr_reply_of_pages(const std::vector<std::string>& markdowns);

// A one-pixel PNG, Base64 without a prefix.
inline constexpr const char* pixel_png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

}  // namespace quirevane::test_support
