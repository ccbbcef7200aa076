// A drawing's own style sheet and classes are part of its picture on both roads of a web book, the
// fetched page and the browser tab: a chart whose series differ only by class keeps its colours,
// and the sheet is sanitised as a fetched picture's is.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "book_reader.hpp"
#include "conversion_run.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "epub_check.hpp"
#include "page_server.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One style sheet and what must become of it. The sheet is put into the page as it stands, between
// the style tags of the drawing.
struct Drawing {
    std::string name;
    std::string style_sheet;
    std::vector<std::string> kept;  // the book's picture holds each of these
    std::vector<std::string> gone;  // and none of these
};

// The plain sheet must arrive unchanged. In the second row the import goes, address included,
// while the class on the line stays. In the third only the one declaration is cut out, so the
// semicolon before it remains and the rule ends in ";}".
std::vector<Drawing> drawings() {
    return {
        {"chart coloured by class",
         ".s0{stroke:#1f77b4}.s1{stroke:#ff7f0e}",
         {"<style>.s0{stroke:#1f77b4}.s1{stroke:#ff7f0e}</style>", "class=\"s0\"", "class=\"s1\""}},
        {"style sheet that loads from outside",
         "@import url(https://styles.test/chart.css);.s0{stroke:red}",
         {"class=\"s0\""},
         {"@import", "styles.test"}},
        {"style sheet with an effect only readers paint",
         ".s0{stroke:#1f77b4;text-shadow:0 0 4px red}",
         {".s0{stroke:#1f77b4;}", "class=\"s0\""},
         {"text-shadow"}},
    };
}

// Builds the article that both tests convert. It holds exactly one svg element, which
// expect_drawing_kept relies on when it counts the pictures.
std::string page_text(const Drawing& drawing) {
    std::string text = "<article><h1>Sales</h1>";
    for (int i = 0; i < 3; ++i)
        text +=
            "<p>The harbour wakes early, with gulls, nets and the smell of tar, and the boats go out one by "
            "one while the town is still asleep.</p>";
    // The two lines have no stroke attribute and no fill, so their colour comes from the sheet
    // through the classes alone; without either they would not be painted.
    return text +
           "<figure><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"100\" "
           "aria-label=\"Sales chart\"><style>" +
           drawing.style_sheet +
           "</style><polyline class=\"s0\" fill=\"none\" points=\"0,90 100,40 200,60 300,10\"/>"
           "<polyline class=\"s1\" fill=\"none\" points=\"0,80 100,70 200,30 300,50\"/></svg>"
           "<figcaption>Sales by quarter</figcaption></figure></article>";
}

// The book passes epubcheck and holds the drawing's picture as the row says.
void expect_drawing_kept(const Drawing& drawing, const std::filesystem::path& book) {
    // Names the row in each failure below, since both tests call this helper in a loop.
    SCOPED_TRACE(drawing.name);
    const auto report = quirevane::test_support::run_epubcheck(book);
    // The counts mean nothing if the checker did not run. A fatal failure here leaves just this
    // helper, so the calling test goes on with its next drawing.
    ASSERT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
    std::vector<std::string> svgs;
    for (const auto& [name, content] : testing::book_contents(book)) {
        if (name.starts_with("OEBPS/images/") && name.ends_with(".svg")) svgs.push_back(content);
    }
    // Guards the index below, and also fails if the drawing was saved more than once.
    ASSERT_EQ(svgs.size(), 1U);
    for (const std::string& kept : drawing.kept) EXPECT_THAT(svgs[0], HasSubstr(kept));
    for (const std::string& gone : drawing.gone) EXPECT_THAT(svgs[0], Not(HasSubstr(gone)));
}

TEST(DrawingStyleSheet, AFetchedPageKeepsEachDrawingsOwnStyleSheetAndClasses) {
    for (const Drawing& drawing : drawings()) {
        // A new server for each drawing, so the same path serves this row's page.
        quirevane::test_support::PageServer server;
        // The fetched road needs a whole document, while the tab test passes the bare article.
        server.page("/sales", "<!DOCTYPE html><html><head><title>Sales</title></head><body>" +
                                  page_text(drawing) + "</body></html>");
        testing::ConversionRun run(false);
        const auto output = convert_urls({server.url("/sales")}, "Sales page", nullptr, run.config);
        // Two results are checked: the conversion as a whole, then the single address it was
        // given, whose own message explains a failed fetch.
        ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
        ASSERT_TRUE(output->url_results.at(0).success)
            << output->url_results.at(0).error_message.value_or("");
        expect_drawing_kept(drawing, output->epub_path);
    }
}

TEST(DrawingStyleSheet, ATabKeepsEachDrawingsOwnStyleSheetAndClasses) {
    for (const Drawing& drawing : drawings()) {
        testing::ConversionRun run(false);
        // No server runs here: the content comes with the tab, and the address merely accompanies
        // it.
        const auto output = convert_tabs({{"Sales", "https://example.com/sales", page_text(drawing), {}}},
                                         "Sales tab", run.config);
        ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
        expect_drawing_kept(drawing, output->epub_path);
    }
}

}  // namespace
}  // namespace converter_core
