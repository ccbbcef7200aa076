#pragma once

// Through every pass to the book: pages printed under their furniture make the book of their
// bodies alone, and the book passes epubcheck.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checked_pdf_book.hpp"
#include "conversion_run.hpp"
#include "engine/pdf/text_passes.hpp"
#include "ocr_test_pages.hpp"

namespace converter_core::pdf {

inline void expect_book_of_bodies(const std::vector<std::string>& printed,
                                  const std::vector<std::string>& bodies, const std::string& title) {
    testing::ConversionRun run(false);
    const auto book = run_pdf_text_passes(pages_of(printed), run.scratch.path() / "printed", {});
    const auto bare = run_pdf_text_passes(pages_of(bodies), run.scratch.path() / "bare", {});
    ASSERT_TRUE(book.has_value() && bare.has_value());
    EXPECT_EQ(book->markdown, bare->markdown);
    const auto work = run.scratch.path() / "work";
    std::filesystem::create_directories(work);
    const auto checked = testing::checked_pdf_book(work, book->markdown, title, run.config);
    EXPECT_TRUE(checked.has_value()) << checked.error();
}

}  // namespace converter_core::pdf
