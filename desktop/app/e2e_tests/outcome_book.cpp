/*
 * Judges a finished conversion by its file: the name on the page's success line is joined to the
 * output folder, and the file there goes through epubcheck. The first step that fails ends the
 * check, and its text is what a test prints.
 */
#include "outcome_book.hpp"

#include <string_view>

#include "epub_check.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {

std::expected<void, std::string> check_book_file(const std::filesystem::path& book) {
    if (!std::filesystem::is_regular_file(book)) return std::unexpected("no book at " + book.string());
    const auto report = test_support::run_epubcheck(book);
    if (!report.ran) return std::unexpected("epubcheck did not run: " + report.output);
    if (report.fatals + report.errors != 0)
        return std::unexpected("epubcheck found errors: " + report.output);
    return {};
}

std::expected<std::filesystem::path, std::string> checked_outcome_book(
    test_support::WebDriverSession& page, const std::filesystem::path& output_folder) {
    constexpr std::string_view mark = "✓ ";
    const std::string outcome = page.text(".outcome-success span");
    if (!outcome.starts_with(mark)) return std::unexpected("the success line reads: " + outcome);
    // The cut is in bytes, three for the check mark in UTF-8 and one for the space, so "✓
    // notes.epub" leaves "notes.epub".
    const auto book = output_folder / outcome.substr(mark.size());
    if (auto checked = check_book_file(book); !checked) return std::unexpected(checked.error());
    return book;
}

}  // namespace quirevane::e2e_tests
