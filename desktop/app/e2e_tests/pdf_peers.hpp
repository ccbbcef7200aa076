#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fake_object_store.hpp"
#include "fake_service.hpp"

namespace quirevane::e2e_tests {

// The outside peers of a PDF conversion on 127.0.0.1: one fake that is both the service (presign,
// PDF token, error reports) and the OCR bridge, since the program's home points every address of
// config.toml at it, and the object store the presigned upload address leads to.
struct PdfPeers {
    test_support::FakeService service;
    test_support::FakeObjectStore store;

    // Presign, token and error reports succeed; the bridge answers `ocr_reply`.
    void answer(const std::string& ocr_reply);
    // The error reports the service received, their bodies parsed.
    std::vector<nlohmann::json> error_reports() const;
};

// A canned OCR reply of three pages: a running header and a page number on each, two chapter
// headings, a footnote, a picture, a short and a long inline formula and two display formulas.
std::string three_page_paper_reply();

// One formula picture of a written book: its LaTeX (the picture's alt text), its kind and its PNG
// as the book carries it.
struct BookFormula {
    std::string latex;
    bool is_block = false;
    std::optional<std::string> png;  // none when the book lacks the image
};

// The formula pictures of a book's content documents, in document order, each with its image
// from `book_entries`.
std::vector<BookFormula> formulas_of_book(const std::map<std::string, std::string>& book_entries);

}  // namespace quirevane::e2e_tests
