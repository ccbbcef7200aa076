/*
 * Checks count_pdf_pages on PDFs written into a scratch folder. Documents of known length must
 * give their count, also when asked twice, and files that cannot be read as a PDF must give a
 * Processing error with a fixed prefix and a reason after it.
 */
#include "pdf/page_count.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/file_io.hpp"
#include "pdf_files.hpp"
#include "scratch_folder.hpp"

namespace quirevane::pdf {
namespace {

namespace fs = std::filesystem;

class PageCountTest : public ::testing::Test {
protected:
    test_support::ScratchFolder folder{"quirevane-page-count"};
};

TEST_F(PageCountTest, SmallDocumentsAnswerTheirCount) {
    // Zero pages is a valid count, not an error.
    for (int pages : {0, 1, 3, 12}) {
        const fs::path path = folder.path() / ("doc" + std::to_string(pages) + ".pdf");
        test_files::write_pdf(path, pages);
        auto count = count_pdf_pages(path);
        ASSERT_TRUE(count) << app_error_message(count.error());
        EXPECT_EQ(*count, static_cast<std::uint32_t>(pages));
        // The fallback 999 matches none of the counts, so a failed second call shows up as a
        // mismatch.
        EXPECT_EQ(count_pdf_pages(path).value_or(999), static_cast<std::uint32_t>(pages)) << "asked again";
    }
}

TEST_F(PageCountTest, UnreadableFilesAreProcessingErrors) {
    const fs::path damaged = folder.path() / "damaged.pdf";
    test_files::write_pdf(folder.path() / "whole.pdf", 3);
    auto whole = quirevane::common::read_whole_file(folder.path() / "whole.pdf");
    ASSERT_TRUE(whole);
    // Only the first 15 bytes are kept, so the file begins like a PDF but its body is gone.
    std::ofstream(damaged, std::ios::binary) << whole->substr(0, 15);
    std::ofstream(folder.path() / "notes.pdf") << "Just some notes, not a document.\n";
    fs::create_directories(folder.path() / "folder.pdf");

    // The third name is a directory and the last was never created.
    for (const char* name : {"damaged.pdf", "notes.pdf", "folder.pdf", "missing.pdf"}) {
        auto count = count_pdf_pages(folder.path() / name);
        ASSERT_FALSE(count) << name;
        EXPECT_EQ(count.error().kind, infrastructure::AppErrorKind::Processing) << name;
        EXPECT_TRUE(count.error().detail.starts_with("读取 PDF 失败: ")) << count.error().detail;
        EXPECT_GT(count.error().detail.size(), std::string("读取 PDF 失败: ").size()) << name;
    }
}

}  // namespace
}  // namespace quirevane::pdf
