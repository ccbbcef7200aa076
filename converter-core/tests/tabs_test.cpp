#include "engine/tabs/tabs.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "book_reader.hpp"
#include "common/base64.hpp"
#include "conversion_run.hpp"
#include "engine/engine_log.hpp"
#include "epub_check.hpp"
#include "log_capture.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScratchFolder;

constexpr const char* png_data_url =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAAAXNSR0IArs4c6QAAAAxJREFUCJljOCGnAQACwAEPj12sDwAAAABJRU5E"
    "rkJggg==";

struct TabsRun : testing::ConversionRun {
    explicit TabsRun(bool keep_temp_files = true) : ConversionRun(keep_temp_files) {}

    fs::path only_work_folder() const {
        const auto folders = work_folders();
        EXPECT_EQ(folders.size(), 1u);
        return folders.empty() ? fs::path() : folders.front();
    }
};

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::vector<std::string> image_files(const fs::path& work_folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_folder / "images"))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ConvertTabs, WritesOneNumberedChapterPerTabAndABookThatPassesEpubcheck) {
    TabsRun run;
    const std::vector<TabInfo> tabs = {
        {"Rock & Roll",
         "https://example.com/rock?a=1&b=2",
         "<h2>Intro</h2><p>Guitars.</p><h4>Detail</h4>",
         {}},
        {"  Apps \n", "https://example.com/apps", "<p>Phones.</p>", {}},
    };

    const auto output = convert_tabs(tabs, "Trip: Rome", run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    EXPECT_EQ(output->file_name, "Trip_ Rome.epub");
    EXPECT_EQ(fs::path(output->epub_path), run.config.output_dir / "Trip_ Rome.epub");
    const fs::path work = run.only_work_folder();
    EXPECT_EQ(testing::read_text(work / "chapter_1.html"),
              "<!DOCTYPE html>\n"
              "<html lang=\"en\">\n"
              "<head>\n"
              "    <meta charset=\"UTF-8\">\n"
              "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
              "    <title>1. Rock &amp; Roll</title>\n"
              "</head>\n"
              "<body>\n"
              "    <h1>1. Rock &amp; Roll</h1>\n"
              "    <p><strong>Source:</strong> <a href=\"https://example.com/rock?a=1&amp;b=2\">"
              "https://example.com/rock?a=1&amp;b=2</a></p>\n"
              "    <h3>Intro</h3><p>Guitars.</p><h4>Detail</h4>\n"
              "</body>\n"
              "</html>");
    const std::string second = testing::read_text(work / "chapter_2.html");
    EXPECT_THAT(second, HasSubstr("<title>2. Apps</title>"));
    EXPECT_THAT(second, HasSubstr("<h1>2. Apps</h1>"));
    EXPECT_TRUE(fs::exists(work / "content.html"));
    EXPECT_TRUE(fs::is_directory(work / "images"));

    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

TEST(ConvertTabs, EscapesQuotesAndTagsOfTheAddressInTheSourceLine) {
    TabsRun run;
    const auto output = convert_tabs(
        {{"Odd", "https://example.com/\"><script>x</script>", "<p>Body.</p>", {}}}, "Odd", run.config);

    ASSERT_TRUE(output.has_value());
    EXPECT_THAT(testing::read_text(run.only_work_folder() / "chapter_1.html"),
                HasSubstr("<a href=\"https://example.com/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">"
                          "https://example.com/\"&gt;&lt;script&gt;x&lt;/script&gt;</a>"));
}

// A tab of a page opened with a user name and password keeps neither in its book.
TEST(ConvertTabs, TheBookKeepsNoUserInformationOfTheAddresses) {
    TabsRun run;
    const auto output =
        convert_tabs({{"Private",
                       "https://reader:s3cr3t@example.com/private?a=1&b=2",
                       "<p>Text with <a href=\"https://reader:s3cr3t@example.com/next\">a link</a>"
                       " and <q cite=\"https://reader@example.com/q\">a quote</q>.</p>",
                       {}}},
                     "Private", run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    const auto contents = testing::book_contents(output->epub_path);
    for (const auto& [name, content] : contents) {
        EXPECT_THAT(content, Not(HasSubstr("s3cr3t"))) << name;
        EXPECT_THAT(content, Not(HasSubstr("reader"))) << name;
    }
    const std::string& chapter = contents.at("OEBPS/chapter_001.xhtml");
    EXPECT_THAT(chapter, HasSubstr("<a href=\"https://example.com/private?a=1&amp;b=2\">"
                                   "https://example.com/private?a=1&amp;b=2</a>"));
    EXPECT_THAT(chapter, HasSubstr("<a href=\"https://example.com/next\">a link</a>"));
}

TEST(ConvertTabs, KeepsScriptsHandlersAndScriptLinksOutOfTheBook) {
    TabsRun run;
    const auto output = convert_tabs({{"Active",
                                       "javascript:alert(1)",
                                       "<p onclick=\"steal()\">Text.</p><script>steal()</script>"
                                       "<a href=\"javascript:steal()\">link</a>",
                                       {}}},
                                     "Active", run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    const auto contents = testing::book_contents(output->epub_path);
    const auto chapter = contents.find("OEBPS/chapter_001.xhtml");
    ASSERT_NE(chapter, contents.end());
    EXPECT_THAT(chapter->second, HasSubstr("Text."));
    for (const char* active : {"href=\"javascript:", "<script", "onclick", "steal()"}) {
        EXPECT_THAT(chapter->second, Not(HasSubstr(active))) << active;
    }
}

TEST(ConvertTabs, PacksSvgPicturesOnlySanitised) {
    TabsRun run;
    const std::string hostile =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"4\" height=\"4\" onload=\"steal()\"><script>steal()</script>"
        "<foreignObject><p xmlns=\"http://www.w3.org/1999/xhtml\" onclick=\"steal()\">label<script>steal()"
        "</script></p></foreignObject>"
        "<a xlink:href=\"javascript:steal()\"><rect width=\"4\" height=\"4\"/></a>"
        "<image width=\"1\" height=\"1\" href=\"https://tracker.test/p.png\"/></svg>";
    const std::vector<std::uint8_t> bytes(hostile.begin(), hostile.end());
    const std::vector<ImageInfo> images = {
        {"https://img.example/uploaded.svg", std::nullopt, bytes, "image/svg+xml"},
        {"https://img.example/inline.svg",
         "data:image/svg+xml;base64," + quirevane::common::encode_base64(hostile), std::nullopt,
         std::nullopt},
    };
    const std::string content =
        "<p>Drawings.</p><img src=\"https://img.example/uploaded.svg\" alt=\"a\">"
        "<img src=\"https://img.example/inline.svg\" alt=\"b\">";

    const auto output =
        convert_tabs({{"Drawings", "https://example.com/d", content, images}}, "Drawings", run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    int pictures = 0;
    for (const auto& [name, text] : testing::book_contents(output->epub_path)) {
        if (name.ends_with(".svg")) ++pictures;
        for (const char* active : {"steal", "<script", "javascript:", "tracker.test"})
            EXPECT_THAT(text, Not(HasSubstr(active))) << name;
    }
    EXPECT_EQ(pictures, 2);
    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

TEST(ConvertTabs, SavesEachPictureByItsRulesAndPointsTheChapterAtTheSavedFiles) {
    TabsRun run;
    const std::vector<std::uint8_t> png = testing::fixture("pixel.png");
    const std::vector<ImageInfo> images = {
        // 1: neither bytes nor data URL: skipped, the picture leaves the chapter.
        {"https://img.example/none.png", std::nullopt, std::nullopt, std::nullopt},
        // 2: bytes and a broken data URL: the bytes win.
        {"https://img.example/bytes.png?x=1&y=2", "data:image/png;base64,!!!", png, "image/png"},
        // 3: present but empty bytes: skipped although the data URL is good.
        {"https://img.example/empty.png", png_data_url, std::vector<std::uint8_t>{}, std::nullopt},
        // 4: a data URL that is not Base64: warning, the picture leaves the chapter.
        {"https://img.example/broken.png", "data:image/png;base64,@@@@", std::nullopt, std::nullopt},
        // 5: a good data URL.
        {"https://img.example/data.png", png_data_url, std::nullopt, std::nullopt},
    };
    const std::string content =
        "<p>Pictures.</p>"
        "<img src=\"https://img.example/none.png\">"
        "<img src=\"https://img.example/bytes.png?x=1&amp;y=2\">"
        "<img src=\"https://img.example/empty.png\">"
        "<img src=\"https://img.example/broken.png\">"
        "<img src=\"https://img.example/data.png\">";
    quirevane::test_support::LogCapture log(engine_logger("converter_core::tabs"));

    const auto output =
        convert_tabs({{"Pictures", "https://example.com/p", content, images}}, "Pictures", run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    const fs::path work = run.only_work_folder();
    const auto files = image_files(work);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_THAT(files, ::testing::Each(::testing::MatchesRegex(".*_tab_1_img_[25]\\.png")));
    const std::string chapter = testing::read_text(work / "chapter_1.html");
    for (const auto& file : files) EXPECT_THAT(chapter, HasSubstr("src=\"images/" + file + "\""));
    EXPECT_THAT(chapter, Not(HasSubstr("img.example")));
    EXPECT_EQ(count_of(chapter, "<img "), 2u) << chapter;

    std::vector<std::string> warnings;
    for (const auto& record : log.records()) {
        if (record.level == spdlog::level::warn) warnings.push_back(record.message);
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings.front(),
                ::testing::StartsWith("Failed to save base64 image https://img.example/broken.png: "
                                      "Processing error: Failed to decode base64 image: "));

    // The book carries both saved pictures.
    const auto contents = testing::book_contents(output->epub_path);
    const auto carried = std::count_if(contents.begin(), contents.end(), [](const auto& entry) {
        return entry.first.find("_tab_1_img_") != std::string::npos;
    });
    EXPECT_EQ(carried, 2);
}

// A picture cut short is not saved, whether it came as bytes or as a data URL, and so never
// packed into the book.
TEST(ConvertTabs, PicturesThatDoNotDecodeAreNotSaved) {
    TabsRun run;
    std::vector<std::uint8_t> cut_png = testing::fixture("pixel.png");
    cut_png.resize(33);  // signature and header, no image data
    std::vector<std::uint8_t> cut_jpeg = testing::fixture("pixel.jpg");
    cut_jpeg.resize(cut_jpeg.size() - 2);  // no end marker
    const std::vector<ImageInfo> images = {
        {"https://img.example/a.png", std::nullopt, cut_png, "image/png"},
        {"https://img.example/b.jpg", "data:image/jpeg;base64," + quirevane::common::encode_base64(cut_jpeg),
         std::nullopt, std::nullopt},
        {"https://img.example/c.png", png_data_url, std::nullopt, std::nullopt},
    };
    const std::string content =
        "<p>Pictures.</p><img src=\"https://img.example/a.png\"><img src=\"https://img.example/b.jpg\">"
        "<img src=\"https://img.example/c.png\">";

    const auto output = convert_tabs({{"Cut", "https://example.com/p", content, images}}, "Cut", run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    const auto files = image_files(run.only_work_folder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files.front(), ::testing::MatchesRegex(".*_tab_1_img_3\\.png"));
    const auto contents = testing::book_contents(output->epub_path);
    EXPECT_EQ(
        std::count_if(contents.begin(), contents.end(),
                      [](const auto& entry) { return entry.first.find("_tab_1_img_") != std::string::npos; }),
        1);
}

// What a book made of `tabs` holds: its pictures by name and its chapters' text.
struct PackedBook {
    std::vector<std::string> pictures;
    std::string chapters;
    std::string package;
};

PackedBook packed(const std::string& epub_path) {
    PackedBook book;
    for (const auto& [name, text] : testing::book_contents(epub_path)) {
        if (name.starts_with("OEBPS/images/")) book.pictures.push_back(name);
        if (name.ends_with(".xhtml")) book.chapters += text;
        if (name.ends_with(".opf")) book.package = text;
    }
    return book;
}

TEST(ConvertTabs, AnSvgUnderAnyLabelIsStoredAsSvgAndSanitised) {
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\" onload=\"steal()\">"
        "<script>steal()</script><rect width=\"4\" height=\"4\"/></svg>";
    const std::string declared = "<?xml version=\"1.0\"?>\n" + svg;
    const std::string padded = "\xEF\xBB\xBF \r\n\t" + svg;
    const std::string padded_declared = "\xEF\xBB\xBF \r\n\t" + declared;
    auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    struct Case {
        std::string label;
        ImageInfo image;
    };
    const std::vector<Case> cases = {
        {"data URL labelled PNG",
         {"", "data:image/png;base64," + quirevane::common::encode_base64(svg), std::nullopt, std::nullopt}},
        {"data URL labelled JPEG",
         {"", "data:image/jpeg;base64," + quirevane::common::encode_base64(declared), std::nullopt,
          std::nullopt}},
        {"bare Base64", {"", quirevane::common::encode_base64(padded), std::nullopt, std::nullopt}},
        {"percent-encoded data URL",
         {"", "data:image/svg+xml," + testing::percent_encoded(padded_declared), std::nullopt, std::nullopt}},
        {"data URL of plain markup", {"", "data:image/svg+xml;utf8," + svg, std::nullopt, std::nullopt}},
        {"bytes labelled PNG", {"", std::nullopt, bytes(svg), "image/png"}},
        {"bytes labelled JPEG", {"", std::nullopt, bytes(declared), "image/jpeg"}},
        {"bytes without a label", {"", std::nullopt, bytes(padded), std::nullopt}},
        {"declared bytes after blanks", {"", std::nullopt, bytes(padded_declared), std::nullopt}},
        {"bytes labelled WebP", {"", std::nullopt, bytes(svg), "image/webp"}},
    };
    std::vector<TabInfo> tabs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ImageInfo image = cases[i].image;
        image.url = "https://img.example/" + std::to_string(i) + ".png";
        tabs.push_back({cases[i].label,
                        "https://example.com/" + std::to_string(i),
                        "<p>Drawing.</p><img src=\"" + image.url + "\" alt=\"drawing\">",
                        {image}});
    }
    TabsRun run;

    const auto output = convert_tabs(tabs, "Disguised", run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    const PackedBook book = packed(output->epub_path);
    EXPECT_EQ(book.pictures.size(), cases.size());
    for (const auto& picture : book.pictures) EXPECT_TRUE(picture.ends_with(".svg")) << picture;
    EXPECT_EQ(count_of(book.package, "media-type=\"image/svg+xml\""), cases.size()) << book.package;
    for (const auto& [name, text] : testing::book_contents(output->epub_path)) {
        for (const char* active : {"steal", "<script", "onload"})
            EXPECT_THAT(text, Not(HasSubstr(active))) << name;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string chapter =
            testing::read_text(run.only_work_folder() / fmt::format("chapter_{}.html", i + 1));
        EXPECT_THAT(chapter, ::testing::MatchesRegex(
                                 fmt::format(".*src=\"images/[^\"]*_tab_{}_img_1\\.svg\".*", i + 1)))
            << cases[i].label;
    }
    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

TEST(ConvertTabs, APictureTheBookDoesNotHoldLeavesTheChapterWithItsAltText) {
    struct Case {
        std::string element;
        std::optional<ImageInfo> record;  // the tab's picture record for it, if any
    };
    const std::vector<Case> cases = {
        {"<img src=\"https://tracker.example/pixel.gif\" alt=\"alt-remote\">", std::nullopt},
        {"<img src=\"//host.example/x.png\" alt=\"alt-protocol-relative\">", std::nullopt},
        {"<img src=\"pictures/a.png\" alt=\"alt-relative\">", std::nullopt},
        {"<img src=\"file:///etc/passwd\" alt=\"alt-file\">", std::nullopt},
        {"<img src=\"ftp://host.example/x.png\" alt=\"alt-ftp\">", std::nullopt},
        {"<img src=\"data:image/svg+xml,%3Csvg/%3E\" alt=\"alt-inline-svg\">", std::nullopt},
        {"<img data-src=\"https://lazy.example/l.png\" alt=\"alt-lazy\">", std::nullopt},
        {"<img srcset=\"https://set.example/s.png 2x\" alt=\"alt-srcset\">", std::nullopt},
        {"<img src=\"https://refused.example/r.png\" alt=\"alt-refused\">",
         ImageInfo{"https://refused.example/r.png", "data:image/png;base64,@@@@", std::nullopt,
                   std::nullopt}},
        {"<img src=\"https://unknown.example/u.png\" alt=\"alt-not-a-picture\">",
         ImageInfo{"https://unknown.example/u.png", std::nullopt,
                   std::vector<std::uint8_t>{'t', 'e', 'x', 't', '!'}, "image/png"}},
        {"<img src=\"https://nothing.example/n.png\" alt=\"alt-no-bytes\">",
         ImageInfo{"https://nothing.example/n.png", std::nullopt, std::nullopt, std::nullopt}},
    };
    std::string content = "<p>Kept: <img src=\"https://img.example/kept.png\" alt=\"kept\"></p>";
    std::vector<ImageInfo> images = {
        {"https://img.example/kept.png", png_data_url, std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        content += "<p>" + c.element + "</p>";
        if (c.record) images.push_back(*c.record);
    }
    TabsRun run;

    const auto output =
        convert_tabs({{"Pictures", "https://example.com/p", content, images}}, "Pictures", run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    const PackedBook book = packed(output->epub_path);
    ASSERT_EQ(book.pictures.size(), 1u);
    EXPECT_EQ(count_of(book.chapters, "<img "), 1u) << book.chapters;
    EXPECT_THAT(book.chapters, HasSubstr("src=\"" + book.pictures.front().substr(6) + "\""));
    for (const auto& c : cases) {
        const std::string alt =
            c.element.substr(c.element.find("alt-"), c.element.rfind('"') - c.element.find("alt-"));
        EXPECT_THAT(book.chapters, HasSubstr("<p>" + alt + "</p>")) << c.element;
    }
    for (const char* address :
         {"tracker.example", "host.example", "pictures/a.png", "file:", "ftp:", "data:", "lazy.example",
          "set.example", "refused.example", "unknown.example", "nothing.example"}) {
        EXPECT_THAT(book.chapters, Not(HasSubstr(address))) << address;
    }
    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

// The pictures a tab's page carries itself are kept as files of the book, as on the URL road:
// inline drawings (with the symbols of the page they use) and data URLs the tab's list does not
// name, numbered after that list; one that cannot be kept leaves its text alternative.
TEST(ConvertTabs, KeepsTheInlineDrawingsAndDataUrlPicturesOfThePage) {
    std::string chain = "<symbol id=\"s0\"><rect width=\"1\" height=\"1\"/></symbol>";
    for (int i = 1; i <= 30; ++i)
        chain +=
            fmt::format("<symbol id=\"s{0}\"><use href=\"#s{1}\"/><use href=\"#s{1}\"/></symbol>", i, i - 1);
    const std::string svg_data_url =
        "data:image/svg+xml," + testing::percent_encoded(
                                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" "
                                    "height=\"4\"><rect width=\"4\" height=\"4\"/></svg>");
    const std::string content =
        "<svg style=\"display:none\"><symbol id=\"play\" viewBox=\"0 0 10 10\"><path d=\"M0 0L10 5L0 10z\"/>"
        "</symbol>" +
        chain +
        "</svg><p>Listed: <img src=\"https://img.example/listed.png\" alt=\"listed\"></p>"
        "<figure><svg width=\"10\" height=\"10\"><circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"red\"/></svg>"
        "<figcaption>A red dot</figcaption></figure>"
        "<p><svg class=\"icon\"><use href=\"#play\"/></svg> Play.</p>"
        "<p><img src=\"" +
        std::string(png_data_url) + "\" alt=\"inline pixel\"></p><p><img src=\"" + svg_data_url +
        "\" alt=\"inline square\"></p>"
        "<p><svg aria-label=\"Looping icon\" width=\"8\" height=\"8\"><use href=\"#s30\"/></svg> Chained.</p>"
        "<p><img src=\"data:image/png;base64,@@@@\" alt=\"broken inline\"></p>"
        "<p><img src=\"https://img.example/remote.png\" alt=\"remote\"></p>";
    const std::vector<ImageInfo> images = {
        {"https://img.example/listed.png", png_data_url, std::nullopt, std::nullopt}};
    TabsRun run;
    quirevane::test_support::LogCapture log(engine_logger("converter_core::tabs"));

    const auto output =
        convert_tabs({{"Drawn", "https://example.com/d", content, images}}, "Drawn", run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    EXPECT_THAT(image_files(run.only_work_folder()),
                ::testing::UnorderedElementsAre(::testing::MatchesRegex(".*_tab_1_img_1\\.png"),
                                                ::testing::MatchesRegex(".*_tab_1_img_2\\.png"),
                                                ::testing::MatchesRegex(".*_tab_1_img_3\\.svg"),
                                                ::testing::MatchesRegex(".*_tab_1_img_6\\.svg"),
                                                ::testing::MatchesRegex(".*_tab_1_img_7\\.svg")));
    const PackedBook book = packed(output->epub_path);
    EXPECT_EQ(book.pictures.size(), 5u);
    EXPECT_EQ(count_of(book.chapters, "<img "), 5u) << book.chapters;
    for (const auto& picture : book.pictures)
        EXPECT_THAT(book.chapters, HasSubstr("src=\"" + picture.substr(6) + "\"")) << picture;
    for (const char* text : {"A red dot", "Play.", "Looping icon Chained.", "broken inline", "remote"})
        EXPECT_THAT(book.chapters, HasSubstr(text));
    for (const char* absent : {"<svg", "data:", "img.example"})
        EXPECT_THAT(book.chapters, Not(HasSubstr(absent)));
    const auto contents = testing::book_contents(output->epub_path);
    std::string drawings;
    for (const auto& [name, text] : contents)
        if (name.ends_with(".svg")) drawings += text;
    EXPECT_THAT(drawings, HasSubstr("fill=\"red\""));
    EXPECT_THAT(drawings, HasSubstr("<symbol id=\"play\""));
    EXPECT_THAT(drawings, ::testing::ContainsRegex("<svg [^>]*class=\"icon\" width=\"10\" height=\"10\""));

    std::vector<std::string> warnings;
    for (const auto& record : log.records())
        if (record.level == spdlog::level::warn) warnings.push_back(record.message);
    EXPECT_THAT(
        warnings,
        ::testing::UnorderedElementsAre(
            "Dropped drawing 8 of chapter 1: SVG picture draws more than 20000 elements through <use>",
            ::testing::StartsWith("Unusable inline image 4 of chapter 1: ")));
    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

TEST(ConvertTabs, LogsTheUntrimmedTitleOfEachTab) {
    TabsRun run;
    quirevane::test_support::LogCapture log(engine_logger("converter_core::tabs"));

    ASSERT_TRUE(convert_tabs({{"  Spaced  ", "https://example.com/", "<p>x</p>", {}}}, "Book", run.config));

    std::vector<std::string> messages;
    for (const auto& record : log.records()) messages.push_back(record.message);
    EXPECT_THAT(messages, ::testing::Contains("Starting tabs to EPUB conversion: 1 tabs, title: 'Book'"));
    EXPECT_THAT(messages, ::testing::Contains("Processing tab 1/1:   Spaced  "));
    EXPECT_THAT(messages, ::testing::Contains("Generated 1 chapter HTML files"));
    EXPECT_THAT(messages,
                ::testing::Contains(::testing::StartsWith("Debug mode: preserved temp files at \"")));
}

TEST(ConvertTabs, NeverReplacesAnEarlierBookOfTheSameName) {
    TabsRun run(false);
    const std::vector<TabInfo> tabs = {{"One", "https://example.com/", "<p>x</p>", {}}};

    const auto first = convert_tabs(tabs, "Same", run.config);
    const auto second = convert_tabs(tabs, "   ", run.config);
    const auto third = convert_tabs(tabs, "Same", run.config);

    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->file_name, "Same.epub");
    EXPECT_EQ(second->file_name, "ebook.epub");
    EXPECT_EQ(third->file_name, "Same (2).epub");
    EXPECT_EQ(fs::path(third->epub_path).filename(), "Same (2).epub");
    EXPECT_TRUE(run.work_folders().empty());
}

TEST(ConvertTabs, RemovesTheWorkFolderAfterAFailureEvenWhenAskedToKeepIt) {
    TabsRun run(true);

    const auto output = convert_tabs({}, "Nothing", run.config);

    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(display_converter_error(output.error()), "File error: No HTML inputs provided");
    EXPECT_TRUE(run.work_folders().empty());
    EXPECT_TRUE(fs::is_empty(run.config.output_dir));
}

TEST(ConvertTabs, FailsWithAnIoErrorWhenTheScratchFolderCannotBeMade) {
    TabsRun run;
    testing::write_file(run.scratch.path() / "file", "not a folder");
    run.config.temp_dir = run.scratch.path() / "file" / "temp";

    const auto output = convert_tabs({{"One", "https://example.com/", "<p>x</p>", {}}}, "Book", run.config);

    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().kind, ConverterError::Kind::Io);
}

}  // namespace
}  // namespace converter_core
