/*
 * Turns chapter files and a Markdown file into books through the outer conversion calls and checks
 * what they leave behind: the returned path, the merged document, the error details and the log.
 * HTML chapters are joined into a content.html in their own folder, which the tests read back or
 * expect to be absent. A test that reads the log starts its capture before the conversion, so that
 * the records of the call are caught.
 */
#include "engine/ebook_processor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine_log.hpp"
#include "log_capture.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using testing::ScratchFolder;

// The test framework builds a new fixture for each test, so each one has its own scratch folder
// and config.
class EntryPoints : public ::testing::Test {
protected:
    // Puts a chapter into the "work" folder and returns its path. The folder matters, as the
    // merged content.html is written beside the chapters.
    std::filesystem::path chapter(const std::string& name, const std::string& text) {
        const auto path = scratch.path() / "work" / name;
        testing::write_file(path, text);
        return path;
    }
    // Must stay above config, whose initialiser takes its paths from this folder; members are
    // initialised in the order they are declared.
    ScratchFolder scratch;
    ConversionConfig config{scratch.path() / "out", scratch.path() / "unused-temp", false};
};

TEST_F(EntryPoints, MergedDocumentJoinsTheBodiesWithSeparators) {
    quirevane::test_support::LogCapture capture(engine_logger("converter_core::ebook_processor"));
    // The first body tag has an attribute and line breaks around its content, and the second file
    // has no body at all.
    const std::vector<std::filesystem::path> files = {
        chapter("chapter_1.html", "<body class=x>\n<p>one</p>\n</body>"),
        chapter("chapter_2.html", "<p>no body</p>"), chapter("chapter_3.html", "<body><p>three</p></body>")};
    auto path = convert_multiple_html_to_epub(files, "A <b> & c", "merged.epub", config);
    ASSERT_TRUE(path.has_value()) << display_converter_error(path.error());
    EXPECT_EQ(*path, (scratch.path() / "out" / "merged.epub").string());
    // Two of the three files yield a body, so there is one separator and not two: the skipped
    // chapter leaves no gap. The title is escaped for HTML.
    EXPECT_EQ(testing::read_text(scratch.path() / "work/content.html"),
              "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n    <meta charset=\"UTF-8\">\n"
              "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
              "    <title>A &lt;b&gt; &amp; c</title>\n</head>\n<body>\n    <p>one</p>\n\n<hr "
              "/>\n<p>three</p>\n</body>\n</html>");
    std::vector<std::string> warnings;
    for (const auto& record : capture.records()) {
        if (record.level == spdlog::level::warn) warnings.push_back(record.message);
    }
    // Comparing the whole list shows that the second file caused the one warning and that the
    // others caused none.
    EXPECT_EQ(warnings,
              std::vector<std::string>{"Could not extract body from chapter file: " + files[1].string()});
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "unused-temp"));
}

// The merge hands over its text in pieces, which are joined here. The blanks inside the body are
// kept.
TEST_F(EntryPoints, SingleChapterHasNoSeparator) {
    std::string body;
    auto merged = merge_chapter_bodies({chapter("c.html", "<body> only </body>")},
                                       [&](std::string_view piece) { body += piece; });
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(body, " only ");
}

// Each failure has its own detail: no inputs, a bare file name whose parent path is empty, and a
// chapter that does not exist. After the last one no merged document may be found.
TEST_F(EntryPoints, HtmlFailures) {
    auto empty = convert_multiple_html_to_epub({}, "T", "t.epub", config);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().detail, "No HTML inputs provided");
    auto no_parent = convert_multiple_html_to_epub({"c.html"}, "T", "t.epub", config);
    EXPECT_EQ(no_parent.error().detail, "Could not get parent directory");
    auto unreadable =
        convert_multiple_html_to_epub({scratch.path() / "work/missing.html"}, "T", "t.epub", config);
    EXPECT_EQ(unreadable.error().detail, "Failed to read chapter file: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "work/content.html"));
}

TEST_F(EntryPoints, MarkdownBookLogsItsTimeAlsoWhenItFails) {
    quirevane::test_support::LogCapture capture(engine_logger("converter_core::ebook_processor"));
    auto failed = convert_markdown_file_to_epub(scratch.path() / "missing.md", "T", "t.epub", true, config);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, ConverterError::Kind::File);
    // Taken before the second conversion below, whose records would otherwise upset the count of
    // two.
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].message.starts_with("Starting markdown to EPUB conversion"));
    // The pattern must match the whole message, with the seconds given to two decimals, as in
    // 0.03.
    EXPECT_THAT(records[1].message,
                ::testing::MatchesRegex("EPUB generation completed in [0-9]+\\.[0-9]{2} seconds"));

    testing::write_file(scratch.path() / "book.md", "# One\n\ntext\n");
    auto written = convert_markdown_file_to_epub(scratch.path() / "book.md", "T", "t.epub", false, config);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, (scratch.path() / "out" / "t.epub").string());
}

}  // namespace
}  // namespace converter_core
