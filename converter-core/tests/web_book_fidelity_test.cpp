// A set of page shapes converted through the URL list: every picture lands in the book, nothing
// refers outside it, the page's structure stays, and epubcheck finds neither errors nor warnings.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "book_reader.hpp"
#include "book_text.hpp"
#include "common/base64.hpp"
#include "conversion_run.hpp"
#include "engine/engine_log.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "epub_check.hpp"
#include "log_capture.hpp"
#include "page_server.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Three paragraphs that make the article of a page about `title`.
std::string words_of(const std::string& title) {
    // Callers put the result on both sides of what they test, so that the page has enough running
    // text to be taken for an article.
    std::string words;
    for (int i = 0; i < 3; ++i) {
        words += fmt::format(
            "<p>{} is told in plain words, with enough sentences, commas and detail that a reader would call "
            "it an article rather than a list of links or a page footer.</p>",
            title);
    }
    return words;
}

std::string page(const std::string& html_attributes, const std::string& title, const std::string& body) {
    // The words are made once and used before and after the body, which puts the markup under test
    // in the middle of six paragraphs. Attributes for the html element must bring their own
    // leading space.
    const std::string words = words_of(title);
    return fmt::format(
        "<!DOCTYPE html><html{}><head><title>{}</title></head><body><article><h1>{}</h1>{}{}{}</article>"
        "</body></html>",
        html_attributes, title, title, words, body, words);
}

std::string fixture_text(const std::string& name) {
    // The server takes its bodies as strings, so the bytes are copied over one by one; zero bytes
    // survive because the length comes from the range.
    const auto bytes = testing::fixture(name);
    return std::string(bytes.begin(), bytes.end());
}

// Six pages go into one book, and the checks then look at its chapters joined together. The
// position of a page in the list matters, because picture names carry it.
TEST(WebBookFidelity, PageShapesMakeAValidFaithfulBook) {
    quirevane::test_support::PageServer server;
    server.page("/p/real.jpg", fixture_text("pixel.jpg"), "image/jpeg");
    server.page("/p/pixel.gif", "GIF89a\x01\0\x01\0\0\0\0;", "image/gif");
    server.page("/p/photo.jpg", fixture_text("pixel.png"), "image/jpeg");  // a PNG behind a .jpg name
    // The same bytes as the photo, so what tells the two apart in the book is the number in the
    // name.
    server.page("/p/large.png", fixture_text("pixel.png"), "image/png");
    server.page("/p/moving.webp", fixture_text("animated.webp"), "image/webp");
    // A picture that cannot be had, to show that its alt text stays and that its number is not
    // given to the next picture.
    server.page("/p/gone.png", "", "text/plain", 404);
    // The order fixes the numbers: /news is address 1 and /gallery address 6. In /news the first
    // picture shows a placeholder and holds its real address in data-src, and the third offers
    // only a srcset, where the 1280w candidate should win over the 320w one. The other pages bring
    // nested tables, line breaks in code and headings, a right-to-left page and a formula.
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"/news", page("", "Lazy news",
                       "<p><img class=\"lazy\" src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" "
                       "data-src=\"/p/real.jpg\" "
                       "alt=\"real\"></p><p><img src=\"/p/photo.jpg?w=90\" data-old-src=\"/p/pixel.gif\" "
                       "alt=\"a <b> c\">"
                       "</p><p><img srcset=\"/p/real.jpg 320w, /p/large.png 1280w\" alt=\"set\"></p>"
                       "<p><img src=\"/p/gone.png\" alt=\"lost picture\"><img src=\"data:image/svg+xml,"
                       "%3Csvg xmlns='http://www.w3.org/2000/svg'%3E%3Crect width='1' "
                       "height='1'/%3E%3C/svg%3E\"></p>")},
        {"/wiki",
         page(
             " lang=\"en\"", "Wiki entry",
             "<p>An area of 5 km<sup>2</sup>, a matrix A<sup>H</sup>, 10<sup>6</sup> people.</p>"
             "<table><tr><th>Key</th><th>Value</th></tr><tr><td>a|b</td><td>outer<table><tr><td>in1</td></tr>"
             "<tr><td>in2</td></tr></table></td></tr></table><dl><dt>Term</dt><dd>Meaning</dd></dl>")},
        {"/code", page("", "Code blog",
                       "<pre>int a = 1;<br>int b = 2;</pre><h2>Designed to<br>be redesigned</h2>"
                       "<p>it means<em> </em>predictable</p>")},
        {"/rtl", page(" lang=\"ar\" dir=\"rtl\"", "\u0645\u0642\u0627\u0644",
                      "<p>\u0646\u0635 \u0639\u0631\u0628\u064a.</p>")},
        {"/math",
         page(
             "", "Formulas",
             "<p>Energy: <math><mi>E</mi><mo>=</mo><mi>m</mi><msup><mi>c</mi><mn>2</mn></msup></math>.</p>")},
        {"/gallery",
         page("", "Gallery",
              "<figure><img src=\"/p/moving.webp\" alt=\"moving\"><figcaption>First frame</figcaption>"
              "</figure><p><img src=\"data:image/svg+xml;base64," +
                  std::string("PHN2ZyB4bWxucz0naHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmcnIG9ubG9hZD0neCgpJz48Y2lyY2"
                              "xlIHI9JzEnLz48L3N2Zz4=") +
                  "\" alt=\"dot\"></p>")},
    };
    std::vector<std::string> urls;
    for (const auto& [path, html] : pages) {
        // All pages are on the server before the one conversion below asks for them.
        server.page(path, html);
        urls.push_back(server.url(path));
    }
    testing::ConversionRun run(false);
    const auto output = convert_urls(urls, "Shapes", nullptr, run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    // Checked for each page, since one success is enough for a book and a failed page would only
    // show up as an error chapter.
    for (const auto& result : output->url_results) EXPECT_TRUE(result.success) << result.url;

    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    ASSERT_TRUE(report.ran) << report.output;
    // Warnings count too, which is stricter than the checks of the address list tests.
    EXPECT_EQ(report.fatals + report.errors + report.warnings, 0) << report.output;

    const auto contents = testing::book_contents(output->epub_path);
    // All chapters in one string, so the checks below say that something is in the book but not in
    // which chapter.
    std::string chapters;
    for (const auto& [name, content] : contents) {
        if (name.find("chapter_") != std::string::npos) chapters += content;
        // A picture must neither point to a web address nor have an empty source; ordinary links
        // may still lead outside.
        EXPECT_THAT(content, Not(HasSubstr("src=\"http"))) << name;
        EXPECT_THAT(content, Not(HasSubstr("src=\"\""))) << name;
        EXPECT_THAT(content, Not(HasSubstr("onload"))) << name;
    }
    // The package file would carry this property if a chapter drew on something from the web. The
    // formula page, on the other hand, has to be declared as holding MathML.
    EXPECT_THAT(contents.at("OEBPS/content.opf"), Not(HasSubstr("remote-resources")));
    EXPECT_THAT(contents.at("OEBPS/content.opf"), HasSubstr("properties=\"mathml\""));
    // Lazy picture, wrong extension (stored by its bytes), best srcset candidate, inline SVG.
    for (std::string_view picture :
         {"images/url_1_img_1.jpg", "images/url_1_img_2.png", "images/url_1_img_3.png",
          "images/url_1_img_5.svg", "images/url_6_img_1.jpg", "images/url_6_img_2.svg"}) {
        // Each picture has to be packed once and also be used by a chapter. Number 4 of the first
        // page is absent from the list: the missing picture used it up, so the inline drawing is
        // number 5. The moving WebP of page 6 is stored as a JPEG.
        EXPECT_EQ(contents.count("OEBPS/" + std::string(picture)), 1u) << picture;
        EXPECT_THAT(chapters, HasSubstr("src=\"" + std::string(picture) + "\"")) << picture;
    }
    // The angle brackets of the alt text have to stay escaped, or the chapter would not be
    // well-formed.
    EXPECT_THAT(chapters, HasSubstr("alt=\"a &lt;b&gt; c\""));
    // The alt text of the picture that answered 404 stands in its place.
    EXPECT_THAT(chapters, HasSubstr("lost picture"));
    EXPECT_THAT(chapters, HasSubstr("km<sup>2</sup>"));
    // The cell of the inner table, which sits inside a cell of the outer one, must not be lost.
    EXPECT_THAT(chapters, HasSubstr("<td>in2</td>"));
    EXPECT_THAT(chapters, HasSubstr("<dt>"));
    // A line break element becomes a real new line in preformatted text but a space in a heading.
    EXPECT_THAT(chapters, HasSubstr("int a = 1;\nint b = 2;"));
    EXPECT_THAT(chapters, HasSubstr("Designed to be redesigned"));
    // The emphasis holds nothing but a space. If it were dropped together with its content, the
    // two words would run together.
    EXPECT_THAT(chapters, HasSubstr("means predictable"));
    // The language goes on the body, while the direction goes on a div inside it.
    EXPECT_THAT(chapters, HasSubstr("<body xml:lang=\"ar\" lang=\"ar\">"));
    EXPECT_THAT(chapters, HasSubstr("<div dir=\"rtl\">"));
    EXPECT_THAT(chapters, HasSubstr("<msup><mi>c</mi><mn>2</mn></msup>"));
    EXPECT_THAT(chapters, HasSubstr("<figcaption>"));
}

// A page whose body is given whole, with nothing added.
std::string bare_page(const std::string& html_attributes, const std::string& title, const std::string& body) {
    // Used where a test needs the article element itself, its attributes or what stands outside
    // it, which page would get in the way of by adding its own article and heading.
    return fmt::format("<!DOCTYPE html><html{}><head><title>{}</title></head><body>{}</body></html>",
                       html_attributes, title, body);
}

// Counts matches that do not overlap: the search goes on behind the last match, so "aa" is found
// once in "aaa". The part must not be empty, because a step of zero would find the same place for
// ever.
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Serves `html` at `path` and converts that one address into a book in `run`'s folders, which
// epubcheck finds free of errors and warnings; nothing when no book came of it.
std::optional<std::filesystem::path> checked_book(quirevane::test_support::PageServer& server,
                                                  const std::string& path, const std::string& html,
                                                  const testing::ConversionRun& run,
                                                  const std::string& name) {
    // The route is added here, so each call on a shared server needs a path of its own.
    server.page(path, html);
    const auto output = convert_urls({server.url(path)}, "Shape", nullptr, run.config);
    // The text after the check is built only when the check fails, so the error is not asked for
    // when there is a value.
    EXPECT_TRUE(output.has_value()) << name << ": " << display_converter_error(output.error());
    // The failure has been recorded by now. Returning nothing lets the caller go on with its next
    // case instead of reading a book that is not there.
    if (!output) return std::nullopt;
    // With a single address there is exactly one result to look at.
    EXPECT_TRUE(output->url_results.at(0).success) << name;

    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    EXPECT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors + report.warnings, 0) << name << "\n" << report.output;
    // The book lies in the folders of the run, so the caller keeps the run alive until it has read
    // the file.
    return std::filesystem::path(output->epub_path);
}

// The texts are searched as they stand in the body's markup, line breaks included, so an
// expectation also fixes how the chapter is laid out.
struct ShapeCase {
    std::string name;
    std::string html;
    std::vector<std::string> present;  // in the chapter's body
    std::vector<std::string> absent;
    std::vector<std::string> once;                             // exactly once in the chapter's body
    std::vector<std::pair<std::string, std::string>> entries;  // a book entry and a text it holds
};

// Each page is a book of its own, checked by epubcheck: structure a page writes in ways the book's
// XHTML cannot hold is repaired, and what the page lays out as blocks stays blocks.
TEST(WebBookFidelity, PageStructureReachesAValidChapter) {
    // One server for all cases; each case adds its page under its own number, and the two picture
    // routes are shared.
    quirevane::test_support::PageServer server;
    server.page("/p/real.jpg", fixture_text("pixel.jpg"), "image/jpeg");
    server.page("/p/gone.png", "", "text/plain", 404);
    // Twelve cells with long words that cannot be broken, too wide for a reader's screen, so the
    // table needs its scrolling wrapper.
    std::string wide_row;
    for (int i = 0; i < 12; ++i) wide_row += fmt::format("<td>column{}withaverylongunbrokenword</td>", i);
    // Placed twice in the page whose heading repeats the title; that page brings its own article
    // and cannot use words_of without naming a title in the text.
    std::string words;
    for (int i = 0; i < 4; ++i)
        words +=
            "<p>The harbour wakes early, with gulls, nets and the smell of tar, and the boats go out one "
            "by one while the town is still asleep.</p>";
    // Enough Hebrew text to make the article by itself, since that page has nothing beside it.
    std::string hebrew_text;
    for (int i = 0; i < 12; ++i)
        hebrew_text +=
            "<p>\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd, \u05d6\u05d4\u05d5 "
            "\u05de\u05d0\u05de\u05e8 \u05e2\u05dc \u05d4\u05e2\u05d9\u05e8.</p>";
    // Some repairs the cases expect: a definition without a term gets an empty term before it, and
    // a term without a definition becomes a paragraph. A caption that comes first moves behind the
    // content of its figure. A lost picture whose alt text equals the caption, apart from doubled
    // spaces, leaves that text only once. A heading that repeats the title is dropped, so the
    // title stays only in the numbered h1. An inline drawing becomes a picture file with its title
    // as alt text.
    const std::vector<ShapeCase> cases = {
        {"inline wrappers",
         page("", "Wrapped blocks",
              "<span><div><span><p>First wrapped paragraph.</p></span><figure><img src=\"/p/real.jpg\" "
              "alt=\"pic\"><figcaption>Wrapped caption</figcaption></figure><span><p>Second wrapped "
              "paragraph.</p><ul><li>Wrapped item</li></ul></span></div></span>"),
         {"<p>First wrapped paragraph.</p>", "<p>Second wrapped paragraph.</p>", "<li>Wrapped item</li>",
          "<figcaption>\n<p>Wrapped caption</p>\n</figcaption>", "src=\"images/url_1_img_1.jpg\""},
         {"First wrapped paragraph. Wrapped caption"},
         {},
         {}},
        {"content models",
         page("", "Nesting",
              "<dl><dd>Lone definition</dd><dt>Term</dt><dd>Meaning</dd><dt>Trailing term</dt></dl>"
              "<dl><dt>Only term</dt></dl><div><figcaption>Stray caption</figcaption></div>"
              "<figure><figcaption>Caption first</figcaption><img src=\"/p/real.jpg\" alt=\"x\"><p>After "
              "caption</p></figure><div><dd>Outside definition</dd></div>"),
         {"<dl>\n<dt>\n</dt>\n<dd>\n<p>Lone definition</p>", "<p>Trailing term</p>", "<p>Only term</p>",
          "<p>Stray caption</p>", "<p>After caption</p>\n<figcaption>\n<p>Caption first</p>",
          "<dt>\n</dt>\n<dd>\n<p>Outside definition</p>"},
         {"<dt>\n<p>Only term", "<dt>\n<p>Trailing term"},
         {},
         {}},
        {"short article under a right-to-left page",
         bare_page(" dir=\"rtl\" lang=\"ar\"", "\u0642\u0635\u064a\u0631",
                   "<article><p>\u0646\u0635 \u0642\u0635\u064a\u0631 \u062c\u062f\u0627.</p></article>"),
         {"<body xml:lang=\"ar\" lang=\"ar\">\n<h1>1. ", "<div dir=\"rtl\">"},
         {"<body xml:lang=\"ar\" lang=\"ar\" dir"},
         {},
         {}},
        {"direction on the article element",
         bare_page("", "Hebrew", "<article dir=\"RTL\" lang=\"he\">" + hebrew_text + "</article>"),
         {"<body xml:lang=\"he\" lang=\"he\">", "<div dir=\"rtl\">"},
         {},
         {},
         {}},
        {"drawings and text markup",
         page(
             "", "Markup",
             "<p>An <u>underlined</u>, <s>struck</s>, <ins>added</ins>, <del>deleted</del>, <kbd>Ctrl</kbd>, "
             "<var>x</var> and <samp>output</samp> word.</p><figure><svg width=\"10\" height=\"10\" "
             "onload=\"steal()\"><title>Red dot</title><script>steal()</script><a "
             "href=\"javascript:steal()\"><circle r=\"4\" fill=\"red\"/></a></svg><figcaption>A drawn "
             "dot</figcaption></figure>"),
         {"<u>underlined</u>", "<s>struck</s>", "<ins>added</ins>", "<del>deleted</del>", "<kbd>Ctrl</kbd>",
          "<var>x</var>", "<samp>output</samp>", "<img src=\"images/url_1_img_1.svg\" alt=\"Red dot\" />"},
         {"<svg"},
         {},
         {{"OEBPS/images/url_1_img_1.svg", "<circle"}}},
        {"failed picture in a figure",
         page("", "Harbour",
              "<figure><img src=\"/p/gone.png\" alt=\"The harbour at  dawn\"><figcaption>The harbour at "
              "dawn</figcaption></figure><p><img src=\"/p/gone.png\" alt=\"Boats at rest\"></p>"),
         {"Boats at rest"},
         {"<img"},
         {"The harbour at dawn"},
         {}},
        {"heading repeating the title",
         bare_page("", "Repeated title",
                   "<article><h3>Repeated  title</h3>" + words + "<h4>A section</h4>" + words + "</article>"),
         {"<h1>1. Repeated title</h1>", "A section</h"},
         {},
         {"Repeated title</h"},
         {}},
        {"wide table",
         page("", "Wide table", "<table><tr><th>Name</th></tr><tr>" + wide_row + "</tr></table>"),
         {"<div class=\"table-wrap\">\n<table>", "</table>\n</div>"},
         {},
         {},
         {{"OEBPS/stylesheet.css", "overflow-x: auto"}, {"OEBPS/stylesheet.css", "word-break"}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ShapeCase& c = cases[i];
        // A fresh run for each case, so that the book read below is the one this page made.
        testing::ConversionRun run(false);
        const auto book = checked_book(server, fmt::format("/shape/{}", i), c.html, run, c.name);
        // The helper has already reported why there is no book.
        if (!book) continue;

        const auto contents = testing::book_contents(*book);
        // One address gives one chapter, so the name is fixed; a missing entry would throw here.
        const std::string& chapter = contents.at("OEBPS/chapter_001.xhtml");
        // Cut at the body so that the title in the head is not counted. Without this the text that
        // must appear once could be found twice.
        const std::string body = chapter.substr(chapter.find("<body"));
        for (const auto& text : c.present) EXPECT_THAT(body, HasSubstr(text)) << c.name << "\n" << body;
        for (const auto& text : c.absent) EXPECT_THAT(body, Not(HasSubstr(text))) << c.name << "\n" << body;
        for (const auto& text : c.once)
            EXPECT_EQ(occurrences(body, text), 1u) << c.name << ": " << text << "\n" << body;
        for (const auto& [entry, text] : c.entries) {
            // Asserted because the next line reads the entry. A failure here ends the whole test,
            // not just this case.
            ASSERT_EQ(contents.count(entry), 1u) << c.name << ": " << entry;
            EXPECT_THAT(contents.at(entry), HasSubstr(text)) << c.name << ": " << entry;
        }
        // Nothing that runs or reaches outside the book, in any entry.
        for (const auto& [name, content] : contents) {
            // The last word is the function that the drawings page calls in its script, its load
            // handler and its link. Finding it in any entry would mean that a piece of them came
            // through.
            for (std::string_view active : {"<script", "onload", "javascript:", "steal"})
                EXPECT_THAT(content, Not(HasSubstr(std::string(active)))) << c.name << ": " << name;
        }
    }
}

// White space in the chapter's text made one space, as a reader sees it.
std::string collapsed(std::string_view text) {
    // White space at the start is dropped, while at the end one space may stay: " a \n b " gives
    // "a b ". A no-break space is no part of this and passes unchanged.
    std::string out;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        // Looking for a plain space behind is enough, because any white space written to the
        // result has been turned into one.
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    return out;
}

// The one chapter of a book: the book read back, the chapter's text as a reader sees it and the
// markup of its body.
struct OnlyChapter {
    quirevane::test_support::BookText book;
    std::string shown;
    std::string body;
};

OnlyChapter only_chapter(const std::filesystem::path& path) {
    // The book is read once and the other two fields are filled from it, so all three speak of the
    // same file.
    OnlyChapter chapter{quirevane::test_support::read_book_text(path), {}, {}};
    chapter.shown = collapsed(chapter.book.shown);
    const std::string& markup = chapter.book.entries.at("OEBPS/chapter_001.xhtml");
    // The markup is kept as written, with its white space, because the expected pieces contain
    // line breaks.
    chapter.body = markup.substr(markup.find("<body"));
    return chapter;
}

// The shown list is compared with collapsed text and the markup list with the raw body, so a case
// can ask for the words and for their exact place in the elements.
struct WordsCase {
    std::string name;
    std::string html;
    std::vector<std::string> shown;                            // in the chapter's text, white space collapsed
    std::vector<std::string> markup;                           // in the chapter's body
    std::vector<std::string> absent;                           // not in the chapter's body
    std::size_t pictures = 0;                                  // <img> elements in the chapter's body
    std::vector<std::pair<std::string, std::string>> entries;  // a book entry and a text it holds
};

// Each page is a book of its own, checked by epubcheck: the chapter keeps the words as the page
// lays them out, its drawings draw what the page draws, and its language is the article's.
TEST(WebBookFidelity, ChapterKeepsWordsDrawingsAndLanguage) {
    quirevane::test_support::PageServer server;
    // Repeated in several blocks of the language cases, so that Hebrew makes up the bulk of those
    // articles.
    std::string hebrew;
    for (int i = 0; i < 6; ++i)
        hebrew +=
            "<p>\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd, \u05d6\u05d4\u05d5 "
            "\u05de\u05d0\u05de\u05e8 \u05e2\u05dc \u05d4\u05e2\u05d9\u05e8 \u05d5\u05e2\u05dc "
            "\u05d4\u05e0\u05de\u05dc.</p>";
    // The sheet draws nothing by itself. The symbol replay only refers to play, so a drawing that
    // uses replay needs both copied into its file.
    const std::string sprite_sheet =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" style=\"position:absolute;width:0;height:0\">"
        "<symbol id=\"play\" viewBox=\"0 0 10 10\"><path d=\"M0 0L10 5L0 10z\"/></symbol>"
        "<symbol id=\"stop\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></symbol>"
        "<symbol id=\"replay\" viewBox=\"0 0 10 10\"><use href=\"#play\"/></symbol></svg>";
    // A space that opens a link has to move in front of it, so the words stay apart and the link
    // begins with its first letter. Comments inside text vanish without adding a space or
    // splitting the paragraph. A drawing takes the symbols it uses along, directly or through
    // another symbol; the fourth one names a symbol that does not exist and gives no picture,
    // which leaves 3. A hidden sheet is no picture itself. A language that differs from the body's
    // is set on a div around the block.
    const std::vector<WordsCase> cases = {
        {"space first inside a link",
         page("", "Links",
              "<p>The services <a href=\"/a\">killed</a><a href=\"/b\"> more than 10 civilians</a> "
              "that year.</p><p>The bank pushes<a href=\"https://loans.example/\"> sketchy loans</a> on "
              "buyers.</p><p>The sequel was<a> poorly-received</a> by critics.</p><p>Two<a "
              "href=\"/c\"> </a>words and<a href=\"https://x.example/\"> </a>more, "
              "<a href=\"https://x.example/\">last </a>one.</p>"),
         {"The services killed more than 10 civilians that year.", "The bank pushes sketchy loans on buyers.",
          "The sequel was poorly-received by critics.", "Two words and more, last one."},
         {"pushes <a href=\"https://loans.example/\">sketchy loans</a> on"},
         {},
         0,
         {}},
        {"space first inside other inline elements",
         page("", "Inline edges",
              "<p>An area<sup> 2</sup> wide, a <span>plain</span><span> span</span>, a<mark> "
              "marked</mark> word<small> small </small>print.</p><h2>Heading<a href=\"/h\"> "
              "link</a></h2><ul><li>Item<a href=\"/i\"> link</a></li></ul>"
              "<table><tr><th>Key</th></tr><tr><td>Cell<a href=\"/t\"> link</a></td></tr></table>"),
         {"An area 2 wide, a plain span, a marked word small print.", "Heading link", "Item link",
          "Cell link"},
         {"<sup>2</sup>", "<mark>marked</mark>"},
         {},
         0,
         {}},
        {"comments inside bare text",
         page("", "Edition",
              "<div>print on <!-- -->, on Page <!-- -->A<!-- -->22<!-- --> of the harbour edition</div>"
              "<div>Filed <!-- a note --><b>late</b><!-- --> at night</div>"),
         {"print on , on Page A22 of the harbour edition", "Filed late at night"},
         {"<p>print on , on Page A22 of the harbour edition</p>",
          "<p>Filed <strong>late</strong> at night</p>"},
         {},
         0,
         {}},
        {"sprite sheet outside the article",
         bare_page("", "Player",
                   sprite_sheet + "<article><h1>Player</h1>" + words_of("Player") +
                       "<p><svg width=\"10\" height=\"10\"><use href=\"#play\"/></svg> Play the "
                       "clip.</p><p><svg width=\"10\" height=\"10\"><use xlink:href=\"#stop\"></use></svg> "
                       "Stop it.</p><p><svg width=\"10\" height=\"10\"><use href=\"#replay\"/></svg> "
                       "Again.</p><p><svg width=\"10\" height=\"10\"><use href=\"#gone\"/></svg> "
                       "Nothing.</p>" +
                       words_of("Player") + "</article>"),
         {"Play the clip.", "Stop it.", "Again.", "Nothing."},
         {"src=\"images/url_1_img_1.svg\"", "src=\"images/url_1_img_2.svg\"",
          "src=\"images/url_1_img_3.svg\""},
         {"images/url_1_img_4.svg"},
         3,
         {{"OEBPS/images/url_1_img_1.svg", "<symbol id=\"play\""},
          {"OEBPS/images/url_1_img_1.svg", "<path d=\"M0 0L10 5L0 10z\""},
          {"OEBPS/images/url_1_img_2.svg", "<rect width=\"10\" height=\"10\""},
          {"OEBPS/images/url_1_img_3.svg", "<symbol id=\"replay\""},
          {"OEBPS/images/url_1_img_3.svg", "<symbol id=\"play\""}}},
        {"hidden sprite sheet inside the article",
         page("", "Icons",
              "<svg style=\"display:none\"><defs><symbol id=\"dot\" viewBox=\"0 0 2 2\"><circle cx=\"1\" "
              "cy=\"1\" r=\"1\"/></symbol></defs></svg>" +
                  sprite_sheet +
                  "<p><svg width=\"8\" height=\"8\"><use xlink:href=\"#dot\"/></svg> A dot.</p>"),
         {"A dot."},
         {"src=\"images/url_1_img_"},
         {},
         1,
         {}},
        {"language of the article element inside the content",
         bare_page(" lang=\"en\"", "Hebrew",
                   "<div><article dir=\"rtl\" lang=\"he\">" + hebrew + "</article><div>" + hebrew +
                       "</div><div>" + hebrew + "</div></div>"),
         {"\u05e9\u05dc\u05d5\u05dd"},
         {"<body xml:lang=\"en\" lang=\"en\">", "<div xml:lang=\"he\" lang=\"he\" dir=\"rtl\">\n<p>\u05e9"},
         {},
         0,
         {}},
        {"language of a block inside the article",
         bare_page("", "Quote",
                   "<article dir=\"rtl\" lang=\"he\">" + hebrew +
                       "<p lang=\"en\">An English paragraph inside the Hebrew article.</p>" + hebrew +
                       "</article>"),
         {"An English paragraph inside the Hebrew article."},
         {"<body xml:lang=\"he\" lang=\"he\">",
          "<div xml:lang=\"en\" lang=\"en\">\n<p>An English paragraph inside the Hebrew "
          "article.</p>\n</div>"},
         {},
         0,
         {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const WordsCase& c = cases[i];
        // New folders for each case, kept until the end of the step because the book is read from
        // them.
        testing::ConversionRun run(false);
        // The number in the path keeps the cases apart on the shared server.
        const auto written = checked_book(server, fmt::format("/words/{}", i), c.html, run, c.name);
        if (!written) continue;

        // Takes the three parts by value, so they do not depend on the file any more.
        const auto [book, shown, body] = only_chapter(*written);
        for (const auto& text : c.shown) EXPECT_THAT(shown, HasSubstr(text)) << c.name << "\n" << shown;
        for (const auto& text : c.markup) EXPECT_THAT(body, HasSubstr(text)) << c.name << "\n" << body;
        for (const auto& text : c.absent) EXPECT_THAT(body, Not(HasSubstr(text))) << c.name << "\n" << body;
        // The space after the name keeps longer element names out of the count. Cases that leave
        // the number at zero thereby also check that no picture slipped in.
        EXPECT_EQ(occurrences(body, "<img "), c.pictures) << c.name << "\n" << body;
        for (const auto& [entry, text] : c.entries) {
            // Asserted before the entry is read, since reading a missing one would throw without
            // naming the case.
            ASSERT_EQ(book.entries.count(entry), 1u) << c.name << ": " << entry;
            EXPECT_THAT(book.entries.at(entry), HasSubstr(text)) << c.name << ": " << entry;
        }
    }
}

// Symbols "chain0" to "chain<depth>", each after the first using the one before twice: the last
// draws 2^depth rectangles from a few kilobytes.
std::string use_chain(int depth) {
    // The start of the chain is the only symbol that draws a shape; the others just refer back.
    std::string symbols = "<symbol id=\"chain0\"><rect width=\"1\" height=\"1\"/></symbol>";
    // Each step doubles the drawing: chain1 shows 2 rectangles, chain2 shows 4, and chain30 would
    // show 2^30, more than a thousand million, while the text grows by one short symbol per step.
    for (int i = 1; i <= depth; ++i)
        symbols += fmt::format(
            "<symbol id=\"chain{0}\"><use href=\"#chain{1}\"/><use href=\"#chain{1}\"/></symbol>", i, i - 1);
    return symbols;
}

std::string chain_picture(int depth) {
    // A complete picture file. The symbols sit among the definitions and draw nothing until the
    // single use of the last one sets the chain off.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><defs>" + use_chain(depth) +
           fmt::format("</defs><use href=\"#chain{}\"/></svg>", depth);
}

// Here the second text of an entry is a regular expression, unlike the plain texts in the cases of
// the tests above. A dropped count of zero is checked as well, so losing a drawing without saying
// so in the case fails it.
struct DrawingBookCase {
    std::string name;
    std::string html;
    std::vector<std::string> shown;                            // in the chapter's text
    std::size_t pictures = 0;                                  // <img> elements in the chapter's body
    std::vector<std::pair<std::string, std::string>> entries;  // a book entry and a pattern it holds
    std::vector<std::string> warnings;                         // each the start of a warning logged
    std::size_t dropped_drawings = 0;                          // warnings "Dropped drawing"
};

// Each page is a book of its own, checked by epubcheck: a picture whose <use> elements draw past
// the bound leaves its text alternative on every road with a warning that says why, an icon the
// page sized with CSS keeps a size, and drawings past the chapter's budget of parts are logged.
TEST(WebBookFidelity, DrawingsAreBoundedSizedAndTheirLossesLogged) {
    quirevane::test_support::PageServer server;
    // The same chain as a file of its own, so the bound is tested on a fetched picture as well as
    // on an inline drawing.
    server.page("/p/chain.svg", chain_picture(30), "image/svg+xml");
    // The group contains a use of itself, so following it would never end. This has to be noticed
    // as a cycle and not only by counting elements.
    const std::string cycle =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><g id=\"loop\"><rect width=\"1\" "
        "height=\"1\"/><use href=\"#loop\"/></g></svg>";
    // The two symbols have different boxes, 10 and 20 units wide, so the size found in a picture
    // tells which symbol it was taken from.
    const std::string icons =
        "<svg style=\"display:none\"><symbol id=\"play\" viewBox=\"0 0 10 10\"><path d=\"M0 0L10 5L0 10z\"/>"
        "</symbol><symbol id=\"stop\" viewBox=\"0 0 20 20\"><rect width=\"20\" "
        "height=\"20\"/></symbol></svg>";
    // One symbol with 1999 paths, which makes 2000 nodes together with the symbol itself. The
    // budget of 100000 nodes then holds exactly 100000 / 2000 = 50 copies.
    std::string big_part = "<svg style=\"display:none\"><symbol id=\"big\" viewBox=\"0 0 1 1\">";
    for (int i = 0; i < 1999; ++i) big_part += "<path d=\"M0 0h1\"/>";
    big_part += "</symbol></svg>";
    // Each of the 200 drawings needs its own copy of the big symbol. The first 50 fit, number 51
    // is the first to be dropped, and 150 are lost in all.
    std::string many_drawings;
    for (int i = 1; i <= 200; ++i)
        many_drawings +=
            fmt::format("<p><svg width=\"8\" height=\"8\"><use href=\"#big\"/></svg> Item {}.</p>", i);
    // Lets a case put its symbols in front of the article and outside it, which page cannot do.
    const auto article = [](const std::string& title, const std::string& body) {
        return "<article><h1>" + title + "</h1>" + words_of(title) + body + words_of(title) + "</article>";
    };
    // A picture over the bound leaves its label or alt text among the words, whether it is drawn
    // inline, fetched or given as a data URL. The icons take their size from the first place that
    // has one: the style gives 1.5em, the use element 24, and the symbol's box 20. In the last
    // case Item 200 is still shown, so a dropped drawing does not take its text along.
    const std::vector<DrawingBookCase> cases = {
        {"inline drawing of a use chain",
         bare_page("", "Chain",
                   "<svg style=\"display:none\">" + use_chain(30) + "</svg>" +
                       article("Chain",
                               "<p><svg aria-label=\"Looping icon\" width=\"8\" height=\"8\"><use "
                               "href=\"#chain30\"/></svg> Chained.</p>")),
         {"Looping icon Chained."},
         0,
         {},
         {"Dropped drawing 1 of chapter 1: SVG picture draws more than 20000 elements through <use>"},
         1},
        {"fetched picture of a use chain",
         page("", "Fetched chain", "<p><img src=\"/p/chain.svg\" alt=\"Chained file\"> Fetched.</p>"),
         {"Chained file Fetched."},
         0,
         {},
         {"Failed to download image " + server.url("/p/chain.svg") + ": Processing error: Unusable image " +
          server.url("/p/chain.svg") + ": SVG picture draws more than 20000 elements through <use>"}},
        {"inline data URL of a use cycle",
         page("", "Cycle",
              "<p><img src=\"data:image/svg+xml;base64," + quirevane::common::encode_base64(cycle) +
                  "\" alt=\"Looping data\"> Inline.</p>"),
         {"Looping data Inline."},
         0,
         {},
         {"Unusable inline image 1 of chapter 1: SVG picture has a <use> that shows itself"}},
        {"icons sized by the page",
         bare_page(
             "", "Icons",
             icons + article("Icons",
                             "<p><svg class=\"icon\" style=\"width: 1.5em; height:1.5em\"><use "
                             "href=\"#play\"/></svg> By style.</p><p><svg class=\"icon\"><use href=\"#stop\" "
                             "width=\"24\" height=\"24\"/></svg> By use.</p><p><svg class=\"icon\"><use "
                             "href=\"#stop\"/></svg> By symbol.</p>")),
         {"By style.", "By use.", "By symbol."},
         3,
         {{"OEBPS/images/url_1_img_1.svg", "<svg [^>]*width=\"1.5em\" height=\"1.5em\""},
          {"OEBPS/images/url_1_img_2.svg", "<svg [^>]*width=\"24\" height=\"24\""},
          {"OEBPS/images/url_1_img_3.svg", "<svg [^>]*width=\"20\" height=\"20\""}},
         {}},
        {"drawings past the chapter's budget of parts",
         bare_page("", "Many icons", big_part + article("Many icons", many_drawings)),
         {"Item 1.", "Item 200."},
         50,
         {},
         {"Dropped drawing 51 of chapter 1: the parts \"big\" are past the 100000 nodes of parts the "
          "drawings of "
          "a chapter may copy"},
         150},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const DrawingBookCase& c = cases[i];
        testing::ConversionRun run(false);
        // Made anew for each case, so warnings from an earlier page cannot satisfy or spoil the
        // counts of this one.
        quirevane::test_support::LogCapture log(engine_logger("converter_core::urls"));
        const auto written = checked_book(server, fmt::format("/drawings/{}", i), c.html, run, c.name);
        if (!written) continue;

        const auto [book, shown, body] = only_chapter(*written);
        for (const auto& text : c.shown) EXPECT_THAT(shown, HasSubstr(text)) << c.name << "\n" << shown;
        // For the crowded page this is 50, the pictures that fitted the budget.
        EXPECT_EQ(occurrences(body, "<img "), c.pictures) << c.name << "\n" << body;
        for (const auto& [entry, pattern] : c.entries) {
            ASSERT_EQ(book.entries.count(entry), 1u) << c.name << ": " << entry;
            // A pattern is needed because other attributes may stand between the start of the svg
            // element and its size.
            EXPECT_THAT(book.entries.at(entry), ::testing::ContainsRegex(pattern)) << c.name << ": " << entry;
        }
        // Only warnings are kept. A loss that was logged at a lower level would not be found by
        // the checks below.
        std::vector<std::string> warnings;
        for (const auto& record : log.records())
            if (record.level == spdlog::level::warn) warnings.push_back(record.message);
        // The start is enough to fix the drawing's number and the reason, and leaves the rest of
        // the message free.
        for (const auto& start : c.warnings)
            EXPECT_THAT(warnings, ::testing::Contains(::testing::StartsWith(start))) << c.name;
        // Counts exactly, so that each lost drawing has its own warning: 150 lines for the crowded
        // page, not one summary.
        EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                [](const std::string& text) { return text.starts_with("Dropped drawing"); }),
                  c.dropped_drawings)
            << c.name;
    }
}

}  // namespace
}  // namespace converter_core
