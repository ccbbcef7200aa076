#pragma once

// A written book read back after epubcheck has read it: a test fails when epubcheck cannot run or
// finds a fatal error or an error.

#include <gtest/gtest.h>

#include <filesystem>

#include "book_text.hpp"
#include "epub_check.hpp"

namespace converter_core::testing {

inline quirevane::test_support::BookText checked_book_text(const std::filesystem::path& book) {
    const auto report = quirevane::test_support::run_epubcheck(book);
    EXPECT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
    return quirevane::test_support::read_book_text(book);
}

}  // namespace converter_core::testing
