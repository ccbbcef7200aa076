/*
 * Runs the URL book program as a separate process on a one-page folder, with its temporary folder
 * redirected to an empty one, and then checks what is left there. The run is made with and without
 * an output folder; where one is given, the single book in it must also pass epubcheck.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "epub_check.hpp"
#include "temporary_home.hpp"

namespace {
namespace fs = std::filesystem;

std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    return entries;
}

// A run leaves nothing in the temporary folder, whether the book goes to a given output folder
// or into the run's own folder.
TEST(UrlBookBenchmark, LeavesNoScratchFolderBehind) {
    for (const bool output_given : {true, false}) {
        quirevane::test_support::TemporaryHome home;
        const fs::path pages = home.path() / "pages";
        const fs::path temporary = home.path() / "tmp";
        const fs::path output = home.path() / "out";
        fs::create_directories(pages);
        fs::create_directories(temporary);
        std::ofstream(pages / "a.html")
            << "<html><head><title>A</title></head><body><article><h1>A</h1>"
               "<p>One paragraph of text that is long enough to be read as the "
               "article of this page by the extractor.</p></article></body></html>";
        // Set before the run so that the program inherits it; its scratch folder is made under the
        // system's temporary folder, which follows TMPDIR and has to exist already.
        home.set_variable("TMPDIR", temporary.string());

        std::vector<std::string> arguments{URL_BOOK_PROGRAM, pages.string()};
        if (output_given) arguments.push_back(output.string());
        const auto run = quirevane::test_support::run_program(arguments);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        EXPECT_TRUE(entries_of(temporary).empty()) << output_given;

        // Without an output folder the book goes away with the run's own folder, so there is none
        // to check.
        if (output_given) {
            const auto books = entries_of(output);
            // Stops the test here unless there is exactly one book, as front() on an empty list is
            // undefined.
            ASSERT_EQ(books.size(), 1u);
            const auto report = quirevane::test_support::run_epubcheck(books.front());
            EXPECT_TRUE(report.ran);
            EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
        }
    }
}

}  // namespace
