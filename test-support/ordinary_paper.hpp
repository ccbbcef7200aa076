#pragma once

// One OCR reply of an ordinary five-page paper that holds what papers bring: running heads beside
// formulas near the page ends, footnotes, headings with markup, hashtags and code, escaped and
// money dollars, the OCR's Markdown escapes, numbered equations, LaTeX the Markdown reader would
// change, and pictures that cannot be resolved; a row per case with what its book must show.
// Shared by the command test and the test through the real window, and the check both make of
// the book.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "book_text.hpp"

namespace quirevane::test_support {

struct PaperPart {
    std::size_t page;
    enum Place : std::uint8_t { Top, Body, Foot } place;
    std::string markdown;
};
struct PaperFormula {
    std::string latex;
    bool is_block = false;
};
struct PaperCase {
    std::string name;
    std::vector<PaperPart> parts;
    std::vector<std::pair<std::string, std::string>> pictures;  // id, image_base64 (on the first part's page)
    std::vector<std::pair<std::string, std::size_t>> sentences;  // shown text, how often
    std::vector<PaperFormula> formulas;                          // each a picture or its LaTeX
    std::vector<std::string> absent;                             // never shown
    std::vector<std::string> markup;                             // in the content documents
    std::vector<std::string> contents;                           // in the table of contents
};

inline constexpr std::size_t ordinary_paper_pages = 5;

std::vector<PaperCase> ordinary_paper_cases();

// The bridge's whole reply for `cases`: every page opens with the running head "Journal of Canned
// Results" and ends with its number.
std::string ordinary_paper_reply(const std::vector<PaperCase>& cases);

// How the book may carry the formulas: each as a picture of its kind whose alt text is its LaTeX,
// each as its LaTeX between its dollars byte for byte, or each as one of the two.
enum class FormulaForms : std::uint8_t { Pictures, Text, PicturesOrText };

// Checks a book made of `cases`: every sentence as often as written, no absent text, the markup
// and the contents entries there, every formula in one of the allowed forms, only the picture
// that decodes packed, no placeholder or fallback text left.
void expect_ordinary_paper_kept(const BookText& book, const std::vector<PaperCase>& cases,
                                FormulaForms forms);

}  // namespace quirevane::test_support
