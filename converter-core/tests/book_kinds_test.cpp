// Every kind of book the engine makes is checked by epubcheck and read back by a second reader.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "book_reader.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/html/html_escaping.hpp"
#include "engine/pictures/image_processor.hpp"
#include "epub_check.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ScratchFolder;

// Runs epubcheck over the written book, then looks for XML problems in its entries. If the checker
// could not run, its counts mean nothing, so ASSERT stops here; that leaves only this helper, and
// the calling test goes on. Fatals and errors fail the book, and the checker's output is printed
// with them.
void expect_valid_book(const std::string& path) {
    const auto report = quirevane::test_support::run_epubcheck(path);
    ASSERT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
    EXPECT_THAT(quirevane::test_support::xml_problems_in_epub(path), IsEmpty());
}

// Wraps a body in a whole HTML page. The title is escaped, so "Pictures & <Photos>" is written as
// valid text, while the body goes in as it stands, letting a test put its own markup, scripts and
// entities there.
std::string chapter_file(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"><title>" + escape_html_text(title) +
           "</title></head><body>" + body + "</body></html>";
}

TEST(BookKinds, HtmlChaptersWithPicturesOfEveryKind) {
    ScratchFolder scratch;
    const auto work = scratch.path() / "work";
    const auto images = *ensure_images_dir(work);
    // The pictures are saved before the chapters are written because each returned path is used
    // three ways: as the src in the chapter and, after "OEBPS/", as the entry's name in the book.
    // Two are saved with a media type and two with none, so both calls are covered.
    const auto jpeg = *save_binary_image(testing::fixture("pixel.jpg"), "tab_1_img_1", std::nullopt, images);
    const auto png = *save_binary_image(testing::fixture("pixel.png"), "tab_1_img_2", "image/png", images);
    const auto webp = *save_binary_image(testing::fixture("pixel.webp"), "tab_2_img_1", "image/webp", images);
    const auto bmp = *save_binary_image(testing::fixture("square.bmp"), "tab_2_img_2", std::nullopt, images);
    const std::vector<std::filesystem::path> files = {work / "chapter_1.html", work / "chapter_2.html"};
    testing::write_file(files[0], chapter_file("Pictures & <Photos>",
                                               "<h3>Gallery</h3><p><img src=\"" + jpeg +
                                                   "\" alt=\"a\" loading=\"lazy\"><br><img src=\"" + png +
                                                   "\" alt=\"b\"></p><script>alert(1)</script>"));
    // The second chapter carries active content in attributes, an onclick and a javascript: link,
    // where the first has a script element.
    testing::write_file(
        files[1], chapter_file("More", "<p><img src=\"" + webp + "\" alt=\"w\"><img src=\"" + bmp +
                                           "\" alt=\"bmp\"></p>"
                                           "<p onclick=\"x()\"><a href=\"javascript:evil()\">j</a></p>"));
    ConversionConfig config{scratch.path() / "out", scratch.path() / "tmp", false};
    auto path = convert_multiple_html_to_epub(files, "Pictures", "Pictures.epub", config);
    ASSERT_TRUE(path.has_value()) << display_converter_error(path.error());
    expect_valid_book(*path);
    const auto contents = testing::book_contents(*path);
    EXPECT_EQ(contents.count("OEBPS/" + jpeg), 1u);
    const std::string& first = contents.at("OEBPS/chapter_001.xhtml");
    EXPECT_THAT(first, HasSubstr("<title>Pictures &amp; &lt;Photos&gt;</title>"));
    // The source tag also had loading="lazy" and no closing slash. Matching the whole tag proves
    // that the attribute is gone and that the picture is written as an empty XML element.
    EXPECT_THAT(first, HasSubstr("<img src=\"" + jpeg + "\" alt=\"a\" />"));
    // Looks through every entry, not just the chapters, so active content can't turn up in the
    // navigation or package files either; the entry's name is printed on failure.
    for (const auto& [name, content] : contents) {
        EXPECT_THAT(content, ::testing::Not(HasSubstr("alert"))) << name;
        EXPECT_THAT(content, ::testing::Not(HasSubstr("javascript:"))) << name;
        EXPECT_THAT(content, ::testing::Not(HasSubstr("onclick"))) << name;
    }
}

TEST(BookKinds, HtmlChaptersWithTablesCodeNestedListsAndNonLatinText) {
    ScratchFolder scratch;
    const auto work = scratch.path() / "work";
    const std::vector<std::filesystem::path> files = {work / "chapter_1.html", work / "chapter_2.html"};
    // The list goes three levels deep, with items that hold both text and a list, and the last
    // table row spans two columns; the book check has to accept this nesting as XHTML.
    testing::write_file(files[0], chapter_file("Données — 数据", R"(
        <h1>Таблица</h1>
        <table><thead><tr><th>Ключ</th><th>値</th></tr></thead>
        <tbody><tr><td>α &amp; β</td><td><b>ελληνικά</b></td></tr><tr><td colspan="2">span</td></tr></tbody></table>
        <pre><code class="language-python">def f(x):
    return x &lt; 2  # 注释
</code></pre>
        <ul><li>one<ol><li>nested <em>两</em></li><li>three<ul><li>deep</li></ul></li></ol></li><li>after</li></ul>
        <p>العربية and עברית with a footnote<sup>1</sup></p>
        <h2>Sets {a, b}</h2><blockquote><p>quoted</p></blockquote><hr>)"));
    // A bare fragment stands in for a page. XML 1.0 allows neither U+0001 nor U+FFFF, so the book
    // is valid only if both are kept out of the chapter.
    testing::write_file(files[1], "<p>No body element, no title, \x01 control character and \uFFFF.</p>");
    ConversionConfig config{scratch.path() / "out", scratch.path() / "tmp", false};
    auto path = convert_multiple_html_to_epub(files, "Mixed 文字", "Mixed.epub", config);
    ASSERT_TRUE(path.has_value()) << display_converter_error(path.error());
    expect_valid_book(*path);
    const auto contents = testing::book_contents(*path);
    const std::string& first = contents.at("OEBPS/chapter_001.xhtml");
    EXPECT_THAT(first, HasSubstr("<table>"));
    EXPECT_THAT(first, HasSubstr("<td>α &amp; β</td>"));
    // Space inside a listing matters: the line end, the four-space indent and the escaped "<" must
    // all come through unchanged.
    EXPECT_THAT(
        first,
        HasSubstr(
            "<pre><code class=\"language-python\">def f(x):\n    return x &lt; 2  # 注释\n</code></pre>"));
    // In an HTML chapter the braces are plain text, unlike in Markdown, where braces after a
    // heading hold its attributes.
    EXPECT_THAT(first, HasSubstr("<h2>Sets {a, b}</h2>"));
    // With no title in the second page, the navigation label falls back to the file's stem,
    // "chapter_2".
    EXPECT_THAT(contents.at("OEBPS/nav.xhtml"), HasSubstr(">chapter_2</a>"));
}

TEST(BookKinds, MarkdownWithChapterMarkersAndFormulaImages) {
    ScratchFolder scratch;
    const auto work = scratch.path() / "pdf";
    // The picture lies beside the Markdown file because the src paths in the text are relative to
    // that file's folder.
    testing::write_file(work / "math_images/formula_1.png",
                        testing::read_text(std::filesystem::path(QUIREVANE_TEST_DATA) / "pixel.png"));
    const auto markdown = work / "book.md";
    // Formula pictures come both as raw HTML img tags and as a Markdown picture inside a heading.
    // The marked headings are of levels 1 and 2, so the mark and not the level decides where a
    // chapter starts.
    testing::write_file(markdown, R"(Preface text before any chapter.

# Introduction {.chapter-marker epub:type=chapter}

Some text with a formula <img class="math-inline" src="math_images/formula_1.png" alt="x" style="height: 1.2em">.

## Not a chapter {.unlisted}

<div class="math-block-row"><img class="math-display" src="math_images/formula_1.png" alt="y"><span class="eq-num">(1)</span></div>

## Methods ![plot](math_images/formula_1.png) {.chapter-marker epub-type=chapter}

| a | b |
|---|---|
| 1 | 2 |

# Results {.chapter-marker epub:type=chapter}

- [x] done
- [ ] open
)");
    ConversionConfig config{scratch.path() / "out", scratch.path() / "tmp", false};
    // The fourth argument is true here and false in the test of level-one headings; the stylesheet
    // is expected to have math rules here and none there.
    auto path = convert_markdown_file_to_epub(markdown, "Paper", "Paper.epub", true, config);
    ASSERT_TRUE(path.has_value()) << display_converter_error(path.error());
    expect_valid_book(*path);
    const auto contents = testing::book_contents(*path);
    EXPECT_EQ(contents.count("OEBPS/math_images/formula_1.png"), 1u);
    // The preface is chapter 1, and the three marked headings open chapters 2 to 4. The unlisted
    // heading stays inside chapter 2, so there is no fifth file.
    EXPECT_EQ(contents.count("OEBPS/chapter_004.xhtml"), 1u);
    EXPECT_EQ(contents.count("OEBPS/chapter_005.xhtml"), 0u);
    EXPECT_THAT(contents.at("OEBPS/stylesheet.css"), HasSubstr("img.math-inline {"));
    // The match stops before the tag's end, leaving room for further attributes on the heading.
    EXPECT_THAT(contents.at("OEBPS/chapter_002.xhtml"),
                HasSubstr("<h1 class=\"chapter-marker\" epub:type=\"chapter\""));
    EXPECT_THAT(contents.at("OEBPS/chapter_002.xhtml"),
                HasSubstr("<h2 class=\"unlisted\">Not a chapter</h2>"));
    // The PDF road's "epub-type" is written as the EPUB attribute.
    EXPECT_THAT(contents.at("OEBPS/chapter_003.xhtml"),
                HasSubstr("<h2 class=\"chapter-marker\" epub:type=\"chapter\""));
    const std::string& nav = contents.at("OEBPS/nav.xhtml");
    EXPECT_THAT(nav, HasSubstr(">Introduction</a>"));
    // The picture in the heading adds nothing to the label, but the space before it stays.
    EXPECT_THAT(nav, HasSubstr(">Methods </a>"));
    // The preface has a chapter file but no navigation entry, as no heading names it.
    EXPECT_THAT(nav, ::testing::Not(HasSubstr("chapter_001.xhtml")));
}

TEST(BookKinds, MarkdownWithLevelOneHeadings) {
    ScratchFolder scratch;
    const auto markdown = scratch.path() / "notes" / "notes.md";
    testing::write_file(
        markdown,
        "Front matter.\n\n# First\n\nText [ref].\n\n## Inside first\n\n```\n# not a heading\n```\n\n"
        "# Second `code`\n\nMore 中文 text.\n\n[ref]: https://example.test/\n");
    ConversionConfig config{scratch.path() / "out", scratch.path() / "tmp", false};
    auto path = convert_markdown_file_to_epub(markdown, "Notes", "Notes.epub", false, config);
    ASSERT_TRUE(path.has_value()) << display_converter_error(path.error());
    expect_valid_book(*path);
    const auto contents = testing::book_contents(*path);
    const std::string& nav = contents.at("OEBPS/nav.xhtml");
    // Without chapter markers, the text before the first heading does get an entry, under a
    // numbered label.
    EXPECT_THAT(nav, HasSubstr(">Chapter 1</a>"));
    EXPECT_THAT(nav, HasSubstr(">First</a>"));
    // The inline code is left out of the label, and the space before it remains.
    EXPECT_THAT(nav, HasSubstr(">Second </a>"));
    // The link is used under the first heading but defined under the second, so definitions have
    // to be gathered from the whole text before it is cut into chapters.
    EXPECT_THAT(contents.at("OEBPS/chapter_002.xhtml"),
                HasSubstr("<a href=\"https://example.test/\">ref</a>"));
    EXPECT_THAT(contents.at("OEBPS/stylesheet.css"), ::testing::Not(HasSubstr("math")));
}

TEST(BookKinds, EmptyMarkdownGivesATitlePageAndOneContentChapter) {
    ScratchFolder scratch;
    const auto markdown = scratch.path() / "empty.md";
    testing::write_file(markdown, "");
    ConversionConfig config{scratch.path() / "out", scratch.path() / "tmp", false};
    auto path = convert_markdown_file_to_epub(markdown, "Empty", "Empty.epub", false, config);
    ASSERT_TRUE(path.has_value());
    expect_valid_book(*path);
    // Even with no text at all, the navigation needs an entry to be valid, and "Content" is its
    // label.
    EXPECT_THAT(testing::book_contents(*path).at("OEBPS/nav.xhtml"), HasSubstr(">Content</a>"));
}

}  // namespace
}  // namespace converter_core
