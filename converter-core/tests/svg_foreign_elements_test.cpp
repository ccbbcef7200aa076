// A drawing holds only SVG: HTML elements a page's script left inside an inline drawing, or
// elements of another namespace in a picture, leave the SVG elements they hold in their place, on
// every road, and the book passes epubcheck.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_reader.hpp"
#include "common/base64.hpp"
#include "conversion_run.hpp"
#include "engine/svg/sanitiser.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "epub_check.hpp"
#include "page_server.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct ForeignCase {
    std::string name;
    std::string inner;  // the drawing's content
    std::vector<std::string> kept;
};

// Drawings as a reader extension leaves them when it replaces a javascript: link by a <span>, or
// as a page's script builds them.
std::vector<ForeignCase> foreign_cases() {
    return {
        {"a span in place of a link",
         "<span><path id=\"kept-path\" d=\"M0 0h20v20z\"/></span>",
         {"kept-path"}},
        {"a div around shapes and a span in it",
         "<div><circle id=\"kept-circle\" cx=\"10\" cy=\"10\" r=\"5\"/><span><rect id=\"kept-rect\" "
         "width=\"4\" height=\"4\"/></span></div>",
         {"kept-circle", "kept-rect"}},
        {"a span beside a shape",
         "<rect id=\"kept-rect\" width=\"20\" height=\"9\"/><span>words</span>",
         {"kept-rect"}},
    };
}

// The SVG files of the book, one text.
std::string book_svg(const std::filesystem::path& book) {
    std::string svg;
    for (const auto& [name, content] : testing::book_contents(book)) {
        if (name.ends_with(".svg")) svg += content;
    }
    return svg;
}

void expect_only_svg(const std::filesystem::path& book, const ForeignCase& c) {
    const auto report = quirevane::test_support::run_epubcheck(book);
    ASSERT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors + report.warnings, 0) << c.name << "\n" << report.output;
    const std::string svg = book_svg(book);
    ASSERT_THAT(svg, HasSubstr("<svg")) << c.name;
    for (const std::string& id : c.kept)
        EXPECT_THAT(svg, HasSubstr("id=\"" + id + "\"")) << c.name << "\n" << svg;
    for (std::string_view html : {"<span", "<div", "<h:", "<k:"})
        EXPECT_THAT(svg, Not(HasSubstr(html))) << c.name;
}

std::string drawing(const std::string& inner) {
    return "<svg width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">" + inner + "</svg>";
}

const std::string words =
    "<p>The harbour wakes early, with gulls, nets and the smell of tar, and the boats go out one by one "
    "while the town is still asleep.</p>";

TEST(SvgForeignElements, ATabsDrawingKeepsItsShapesWithoutTheHtmlInIt) {
    for (const ForeignCase& c : foreign_cases()) {
        testing::ConversionRun run(false);
        const auto output = convert_tabs(
            {{"Drawing", "https://example.com/d", words + "<p>" + drawing(c.inner) + " Drawn.</p>", {}}},
            "Foreign", run.config);
        ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
        expect_only_svg(output->epub_path, c);
    }
}

// In a fetched page's own HTML a <span> or <div> ends the drawing, as in a browser, and the shapes
// before it stay in a drawing that holds only SVG.
TEST(SvgForeignElements, AFetchedPagesInlineDrawingKeepsItsShapesWithoutTheHtmlInIt) {
    const ForeignCase c = foreign_cases().back();
    quirevane::test_support::PageServer server;
    server.page("/page",
                "<!DOCTYPE html><html><head><title>Drawing</title></head><body><article><h1>Drawing</h1>" +
                    words + words + "<p>" + drawing(c.inner) + " Drawn.</p></article></body></html>");
    testing::ConversionRun run(false);
    const auto output = convert_urls({server.url("/page")}, "Foreign", nullptr, run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    ASSERT_TRUE(output->url_results.at(0).success);
    expect_only_svg(output->epub_path, c);
}

TEST(SvgForeignElements, APicturesElementsOfOtherNamespacesLeaveTheirShapes) {
    const std::string open =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:h=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:k=\"urn:drawing-program\" width=\"20\" height=\"20\">";
    struct Case {
        std::string name;
        std::string svg;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"an XHTML span", open + "<h:span><rect id=\"r\" width=\"4\" height=\"4\"/></h:span></svg>",
         "<rect id=\"r\""},
        {"an XHTML div in a group",
         open + "<g><h:div>text<circle id=\"c\" r=\"3\"/><h:b><path id=\"p\" d=\"M0 "
                "0h4\"/></h:b></h:div></g></svg>",
         "<g><circle id=\"c\" r=\"3\"/><path id=\"p\" d=\"M0 0h4\"/></g>"},
        {"a drawing program's own element",
         open + "<k:layer><rect id=\"r\" width=\"4\" height=\"4\"/></k:layer></svg>", "<rect id=\"r\""},
        {"a script under a foreign element",
         open + "<h:span><script>run()</script><rect id=\"r\"/></h:span></svg>", "<rect id=\"r\"/>"},
    };
    for (const Case& c : cases) {
        const auto sanitised = sanitised_svg(c.svg);
        ASSERT_TRUE(sanitised.has_value()) << c.name;
        EXPECT_THAT(*sanitised, HasSubstr(c.kept)) << c.name << "\n" << *sanitised;
        for (std::string_view gone : {"span", "div", "layer", "script", "text<"})
            EXPECT_THAT(*sanitised, Not(HasSubstr(gone))) << c.name << "\n" << *sanitised;
    }

    // The same from a fetched page, as a file and as a data URL.
    quirevane::test_support::PageServer server;
    server.page("/p/foreign.svg", cases[1].svg, "image/svg+xml");
    server.page("/page",
                "<!DOCTYPE html><html><head><title>Foreign</title></head><body><article><h1>Foreign</h1>" +
                    words + words +
                    "<p><img src=\"/p/foreign.svg\" alt=\"fetched\"><img src=\"data:image/svg+xml;base64," +
                    quirevane::common::encode_base64(cases[0].svg) +
                    "\" alt=\"inline\"> Drawn.</p></article></body></html>");
    testing::ConversionRun run(false);
    const auto output = convert_urls({server.url("/page")}, "Foreign", nullptr, run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    ASSERT_TRUE(output->url_results.at(0).success);
    expect_only_svg(output->epub_path, {"fetched page", "", {"c", "p", "r"}});
}

}  // namespace
}  // namespace converter_core
