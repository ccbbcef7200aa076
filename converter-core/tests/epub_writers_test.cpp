/*
 * These tests drive the Markdown splitters directly and the two EPUB generators through real files
 * in a scratch folder. Splitter results are reduced to title and level so that whole chapter lists
 * compare in one assertion, with separate checks on the rendered HTML. Generator tests either read
 * the finished book back as a map from entry name to text, or check the error and that no output
 * was left behind. The HTML tests share a fixture that writes inputs under "work" and books under
 * "out".
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "book_reader.hpp"
#include "engine/epub/epub_generator.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScratchFolder;

struct ChapterShape {
    std::string title;
    int level;
};

// Drops the HTML and keeps order, so a mismatch shows only where the cuts fell.
std::vector<ChapterShape> shapes(const std::vector<EpubChapter>& chapters) {
    std::vector<ChapterShape> result;
    for (const auto& chapter : chapters) result.push_back({chapter.title, chapter.level});
    return result;
}

// Declared in the namespace of ChapterShape so that argument-dependent lookup finds it when
// std::vector compares elements; PrintTo is found by GoogleTest the same way.
bool operator==(const ChapterShape& a, const ChapterShape& b) {
    return a.title == b.title && a.level == b.level;
}
void PrintTo(const ChapterShape& shape, std::ostream* out) {
    *out << "{" << shape.title << ", " << shape.level << "}";
}

TEST(SplitMarkdownChapters, CutsAtTopLevelLevelOneHeadings) {
    struct Case {
        std::string markdown;
        std::vector<ChapterShape> expected;
    };
    // Untitled chapters are numbered by their place in the result: text before "# A" becomes
    // "Chapter 1", while the code-only heading after "# A" becomes "Chapter 2". Blank input still
    // gives one chapter, called "Content". Headings inside a quote or a fence do not cut, and a
    // trailing attribute block stays out of the title.
    const std::vector<Case> cases = {
        {"", {{"Content", 1}}},
        {"   \n\n", {{"Content", 1}}},
        {"Just text.\n\n## Sub\n", {{"Chapter 1", 1}}},
        {"# First\n\ntext\n", {{"First", 1}}},
        {"front\n\n# A\n\nx\n\n# B\n", {{"Chapter 1", 1}, {"A", 1}, {"B", 1}}},
        {"# A\n\n## Not a chapter\n\n# `code only`\n", {{"A", 1}, {"Chapter 2", 1}}},
        {"# A\n\n> # quoted\n\n```\n# fenced\n```\n", {{"A", 1}}},
        {"# Title {#t .x}\n", {{"Title", 1}}},
    };
    for (const auto& [markdown, expected] : cases)
        EXPECT_EQ(shapes(split_markdown_chapters(markdown)), expected) << markdown;
    EXPECT_EQ(split_markdown_chapters("")[0].html, "");
}

TEST(SplitAtChapterMarkers, CutsAtMarkedHeadingsOnlyWithTheirLevels) {
    // The definition of [r] stands in the last chapter but is used in the one before, so
    // references must resolve against the whole document, not each piece.
    const std::string markdown =
        "Before.\n\n# Not marked\n\n## Part {.chapter-marker epub:type=chapter}\n\n# Inside\n\ntext [r]\n\n"
        "# Two {.chapter-marker}\n\n[r]: https://x.test/\n";
    const auto chapters = split_at_chapter_markers(markdown);
    // Text ahead of the first marker keeps an empty title at level 1; "Part" takes level 2 from
    // its "##".
    EXPECT_EQ(shapes(chapters), (std::vector<ChapterShape>{{"", 1}, {"Part", 2}, {"Two", 1}}));
    EXPECT_THAT(chapters[0].html, HasSubstr("<h1>Not marked</h1>"));
    EXPECT_TRUE(chapters[1].html.starts_with("<h2 class=\"chapter-marker\" epub:type=\"chapter\""));
    EXPECT_THAT(chapters[1].html, HasSubstr("<h1>Inside</h1>"));
    EXPECT_THAT(chapters[1].html, HasSubstr("<a href=\"https://x.test/\">r</a>"));
    EXPECT_THAT(chapters[1].html, Not(HasSubstr("{.chapter-marker")));
}

TEST(GenerateEpubFromMarkdown, ReadFailuresAreFileErrorsAndWriteNothing) {
    ScratchFolder scratch;
    auto missing = generate_epub_from_markdown(scratch.path() / "none.md", "T", "t.epub", false,
                                               scratch.path() / "out", {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(display_converter_error(missing.error()),
              "File error: Failed to read markdown file: No such file or directory");
    // A lone 0xE9 at the end of the text is an incomplete UTF-8 sequence, so the file opens but
    // its content must be rejected.
    testing::write_file(scratch.path() / "bad.md", "caf\xE9");
    auto not_utf8 = generate_epub_from_markdown(scratch.path() / "bad.md", "T", "t.epub", false,
                                                scratch.path() / "out", {});
    ASSERT_FALSE(not_utf8.has_value());
    EXPECT_TRUE(not_utf8.error().detail.starts_with("Failed to read markdown file: "))
        << not_utf8.error().detail;
    // Both failing calls name this folder, so one check covers them: reading has to succeed before
    // the output folder is created.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "out"));
}

class HtmlWriter : public ::testing::Test {
protected:
    std::filesystem::path chapter(const std::string& name, const std::string& text) {
        const auto path = scratch.path() / "work" / name;
        testing::write_file(path, text);
        return path;
    }
    // A failed conversion is recorded here and gives an empty map, so a later at() throws and ends
    // that test.
    std::map<std::string, std::string> book(const std::vector<std::filesystem::path>& files) {
        auto path = generate_epub_from_html(files, "Book", "book.epub", scratch.path() / "out", {});
        EXPECT_TRUE(path.has_value()) << (path ? "" : display_converter_error(path.error()));
        return path ? testing::book_contents(*path) : std::map<std::string, std::string>{};
    }
    // GoogleTest builds a new fixture for each test, so files never carry over between tests.
    ScratchFolder scratch;
};

TEST_F(HtmlWriter, NormalisesEachChapterThroughMarkdown) {
    const auto contents =
        book({chapter("a.html",
                      "<html><head><title>Tom &amp;amp; Jerry</title></head><body>"
                      "<div class=\"x\"><p>Para<br>line</p><p>----</p>\n<p>=====</p>"
                      "<p>Title</p></div></body></html>"),
              chapter("chapter_3.html", "<p>no title \x01 here \xEF\xBF\xBF</p>"),
              chapter("c.html", "<title>Tom &amp;amp; Jerry</title><body><p>same</p></body>")});
    const std::string& first = contents.at("OEBPS/chapter_001.xhtml");
    // The source title decodes to the literal text "&amp;", which must be escaped again; decoding
    // once too often would leave a single "&amp;" here.
    EXPECT_THAT(first, HasSubstr("<title>Tom &amp;amp; Jerry</title>"));
    EXPECT_THAT(first, HasSubstr("<p>Para<br />\nline</p>"));
    EXPECT_THAT(first, Not(HasSubstr("class=\"x\"")));
    EXPECT_THAT(first, Not(HasSubstr("----")));  // separator paragraphs are removed
    EXPECT_THAT(first, Not(HasSubstr("=====")));
    const std::string& second = contents.at("OEBPS/chapter_002.xhtml");
    // Without a title element, the file name less its extension is used.
    EXPECT_THAT(second, HasSubstr("<title>chapter_3</title>"));
    // U+0001 and U+FFFF are not allowed in XML 1.0; both go, and the spaces around them close up.
    EXPECT_THAT(second, HasSubstr("<p>no title here</p>"));
    const std::string& nav = contents.at("OEBPS/nav.xhtml");
    EXPECT_THAT(nav, HasSubstr("<a href=\"chapter_001.xhtml\">Tom &amp;amp; Jerry</a>"));
    // Chapters one and three share a title, yet each keeps its own entry and target.
    EXPECT_THAT(nav, HasSubstr("<a href=\"chapter_003.xhtml\">Tom &amp;amp; Jerry</a>"));
}

TEST_F(HtmlWriter, ImagesAreLookedForInTheFilesAsRead) {
    testing::write_file(scratch.path() / "work/images/p.png", "png");
    testing::write_file(scratch.path() / "work/images/linked.jpg", "jpg");
    const auto contents =
        book({chapter("a.html",
                      "<body><img src=\"images/p.png\" loading=\"lazy\" data-x=\"1\"></body>"
                      "<a href=\"images/linked.jpg\">outside the body</a>")});
    EXPECT_EQ(contents.count("OEBPS/images/p.png"), 1u);
    EXPECT_EQ(contents.count("OEBPS/images/linked.jpg"), 1u);
    EXPECT_THAT(contents.at("OEBPS/chapter_001.xhtml"), HasSubstr("<img src=\"images/p.png\" alt=\"\" />"));
}

TEST_F(HtmlWriter, FailuresStopBeforeAnythingIsWritten) {
    auto empty = generate_epub_from_html({}, "T", "t.epub", scratch.path() / "out", {});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(display_converter_error(empty.error()), "File error: No HTML inputs provided");
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "out"));

    // One missing file fails the whole book even though the first input is readable.
    auto unreadable =
        generate_epub_from_html({chapter("a.html", "<p>a</p>"), scratch.path() / "work/missing.html"}, "T",
                                "t.epub", scratch.path() / "out", {});
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().detail, "Failed to read HTML file: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "out/t.epub"));

    // A bare file name has an empty parent path. The error concerns the directory, not reading, so
    // that check comes before the file is opened.
    auto no_parent = generate_epub_from_html({"a.html"}, "T", "t.epub", scratch.path() / "out", {});
    ASSERT_FALSE(no_parent.has_value());
    EXPECT_EQ(no_parent.error().detail, "Could not get HTML file directory");
}

}  // namespace
}  // namespace converter_core
