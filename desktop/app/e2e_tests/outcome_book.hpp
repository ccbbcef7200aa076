#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quirevane::test_support {
class WebDriverSession;
}

namespace quirevane::e2e_tests {

// The book at `book` is a file that epubcheck passes with no error or fatal; otherwise what was
// wrong, with epubcheck's output.
std::expected<void, std::string> check_book_file(const std::filesystem::path& book);

// The book the page's success line ("✓ <file name>") names, in `output_folder`, checked as
// check_book_file does.
std::expected<std::filesystem::path, std::string> checked_outcome_book(
    test_support::WebDriverSession& page, const std::filesystem::path& output_folder);

}  // namespace quirevane::e2e_tests
