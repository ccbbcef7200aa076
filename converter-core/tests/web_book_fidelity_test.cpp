// A set of page shapes converted through the URL list: every picture lands in the book, nothing
// refers outside it, the page's structure stays, and epubcheck finds neither errors nor warnings.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "book_reader.hpp"
#include "conversion_run.hpp"
#include "epub_check.hpp"
#include "page_server.hpp"
#include "test_files.hpp"
#include "urls/url_list_conversion.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string page(const std::string& html_attributes, const std::string& title, const std::string& body) {
    std::string words;
    for (int i = 0; i < 3; ++i) {
        words += fmt::format(
            "<p>{} is told in plain words, with enough sentences, commas and detail that a reader would call "
            "it an article rather than a list of links or a page footer.</p>",
            title);
    }
    return fmt::format(
        "<!DOCTYPE html><html{}><head><title>{}</title></head><body><article><h1>{}</h1>{}{}{}</article>"
        "</body></html>",
        html_attributes, title, title, words, body, words);
}

std::string fixture_text(const std::string& name) {
    const auto bytes = testing::fixture(name);
    return std::string(bytes.begin(), bytes.end());
}

TEST(WebBookFidelity, PageShapesMakeAValidFaithfulBook) {
    quirevane::test_support::PageServer server;
    server.page("/p/real.jpg", fixture_text("pixel.jpg"), "image/jpeg");
    server.page("/p/pixel.gif", "GIF89a\x01\0\x01\0\0\0\0;", "image/gif");
    server.page("/p/photo.jpg", fixture_text("pixel.png"), "image/jpeg");  // a PNG behind a .jpg name
    server.page("/p/large.png", fixture_text("pixel.png"), "image/png");
    server.page("/p/moving.webp", fixture_text("animated.webp"), "image/webp");
    server.page("/p/gone.png", "", "text/plain", 404);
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
        server.page(path, html);
        urls.push_back(server.url(path));
    }
    testing::ConversionRun run(false);
    const auto output = convert_urls(urls, "Shapes", nullptr, run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    for (const auto& result : output->url_results) EXPECT_TRUE(result.success) << result.url;

    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    ASSERT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors + report.warnings, 0) << report.output;

    const auto contents = testing::book_contents(output->epub_path);
    std::string chapters;
    for (const auto& [name, content] : contents) {
        if (name.find("chapter_") != std::string::npos) chapters += content;
        EXPECT_THAT(content, Not(HasSubstr("src=\"http"))) << name;
        EXPECT_THAT(content, Not(HasSubstr("src=\"\""))) << name;
        EXPECT_THAT(content, Not(HasSubstr("onload"))) << name;
    }
    EXPECT_THAT(contents.at("OEBPS/content.opf"), Not(HasSubstr("remote-resources")));
    EXPECT_THAT(contents.at("OEBPS/content.opf"), HasSubstr("properties=\"mathml\""));
    // Lazy picture, wrong extension (stored by its bytes), best srcset candidate, inline SVG.
    for (std::string_view picture :
         {"images/url_1_img_1.jpg", "images/url_1_img_2.png", "images/url_1_img_3.png",
          "images/url_1_img_5.svg", "images/url_6_img_1.jpg", "images/url_6_img_2.svg"}) {
        EXPECT_EQ(contents.count("OEBPS/" + std::string(picture)), 1u) << picture;
        EXPECT_THAT(chapters, HasSubstr("src=\"" + std::string(picture) + "\"")) << picture;
    }
    EXPECT_THAT(chapters, HasSubstr("alt=\"a &lt;b&gt; c\""));
    EXPECT_THAT(chapters, HasSubstr("lost picture"));
    EXPECT_THAT(chapters, HasSubstr("km<sup>2</sup>"));
    EXPECT_THAT(chapters, HasSubstr("<td>in2</td>"));
    EXPECT_THAT(chapters, HasSubstr("<dt>"));
    EXPECT_THAT(chapters, HasSubstr("int a = 1;\nint b = 2;"));
    EXPECT_THAT(chapters, HasSubstr("Designed to be redesigned"));
    EXPECT_THAT(chapters, HasSubstr("means predictable"));
    EXPECT_THAT(chapters, HasSubstr("<body xml:lang=\"ar\" lang=\"ar\" dir=\"rtl\">"));
    EXPECT_THAT(chapters, HasSubstr("<msup><mi>c</mi><mn>2</mn></msup>"));
    EXPECT_THAT(chapters, HasSubstr("<figcaption>"));
}

}  // namespace
}  // namespace converter_core
