// SVG pictures through every way a picture enters a book on the tabs, URL and PDF roads, judged by
// drawing them: icons, charts, arrowhead diagrams, dashed lines, shadowed cards, filters, masks,
// patterns and clipped clip paths that draw quickly stay SVG, and pictures whose draw takes many
// times the budget (turbulence of endless octaves, stacked combining marks) are drawn or refused.
// Every book passes epubcheck, no SVG it keeps moves, every PNG is at the picture's own size within
// the drawing bounds and shown at it, and every picture kept or drawn is in the book; under a
// lowered budget, a picture over it becomes a PNG on every road. A picture that never
// finishes drawing is dropped with its alt text and the reason, the picture after it is still
// drawn, and the conversion succeeds.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "book_reader.hpp"
#include "common/ascii_text.hpp"
#include "common/base64.hpp"
#include "conversion_run.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/engine_log.hpp"
#include "engine/pdf/text_passes.hpp"
#include "engine/svg/drawing.hpp"
#include "engine/svg/drawing_bounds.hpp"
#include "engine/svg/measured_drawing.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "epub_check.hpp"
#include "log_capture.hpp"
#include "page_server.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

using quirevane::test_support::LogCapture;
using quirevane::test_support::PageServer;
using ::testing::HasSubstr;

// Far beyond the drawing bound of one picture on a busy machine.
constexpr std::chrono::minutes conversion_bound{4};

const std::string open_svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\">";

struct Picture {
    std::string name;
    std::string svg;
    bool stays_svg;  // else drawn into a PNG or refused
};

std::string repeated(int count, const std::function<std::string(int)>& part) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part(i);
    return text;
}

// Turbulence of a hundred thousand octaves over the whole canvas: no reader finishes it.
const std::string endless_picture =
    open_svg +
    "<filter id=\"t\"><feTurbulence baseFrequency=\"0.001\" numOctaves=\"100000\"/></filter>"
    "<rect width=\"30000\" height=\"30000\" filter=\"url(#t)\"/></svg>";

// Costly shapes at a size that draws quickly, legitimate drawings, and pictures whose draw takes
// far more than the budget.
std::vector<Picture> pictures() {
    const std::string nested_markers = repeated(3, [](int i) {
        return fmt::format(
            "<marker id=\"m{}\" markerWidth=\"4\" markerHeight=\"4\"><path d=\"M0 0L2 2L4 0\" "
            "stroke=\"black\"{}/></marker>",
            i, i > 0 ? fmt::format(" marker-mid=\"url(#m{})\"", i - 1) : "");
    });
    return {
        {"icon", open_svg + "<path d=\"M5 5h20v20H5z\" fill=\"#345\"/></svg>", true},
        {"chart",
         open_svg +
             "<clipPath id=\"c\"><rect width=\"60\" height=\"25\"/></clipPath><g clip-path=\"url(#c)\">"
             "<polyline points=\"0,20 20,8 40,14 60,3\" stroke=\"navy\" fill=\"none\"/></g>"
             "<rect x=\"2\" y=\"26\" width=\"8\" height=\"3\" fill=\"teal\"/></svg>",
         true},
        {"arrowhead diagram",
         open_svg +
             "<defs><marker id=\"arrow\" markerWidth=\"6\" markerHeight=\"6\" refX=\"3\" refY=\"3\" "
             "orient=\"auto\"><path d=\"M0 0L6 3L0 6z\" fill=\"black\"/></marker></defs>"
             "<line x1=\"5\" y1=\"15\" x2=\"50\" y2=\"15\" stroke=\"black\" marker-end=\"url(#arrow)\"/>"
             "</svg>",
         true},
        {"card with a drop shadow",
         open_svg + "<defs><filter id=\"s\"><feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"1.5\"/>"
                    "<feOffset dx=\"2\" dy=\"2\" result=\"shadow\"/><feMerge><feMergeNode in=\"shadow\"/>"
                    "<feMergeNode in=\"SourceGraphic\"/></feMerge></filter></defs><rect x=\"5\" y=\"5\" "
                    "width=\"45\" height=\"18\" fill=\"white\" stroke=\"#999\" "
                    "filter=\"url(#s)\"/></svg>",
         true},
        {"card with a drop shadow primitive",
         open_svg + "<defs><filter id=\"s\"><feDropShadow dx=\"2\" dy=\"2\" stdDeviation=\"1.5\" "
                    "flood-color=\"#333\"/></filter></defs><rect x=\"5\" y=\"5\" width=\"45\" height=\"18\" "
                    "fill=\"white\" stroke=\"#999\" filter=\"url(#s)\"/></svg>",
         true},
        {"turbulence over a huge rect",
         open_svg + "<filter id=\"t\"><feTurbulence baseFrequency=\"0.05\" numOctaves=\"2\"/></filter>"
                    "<rect width=\"30000\" height=\"30000\" filter=\"url(#t)\"/></svg>",
         true},
        {"nested markers",
         open_svg + "<defs>" + nested_markers +
             "</defs><path d=\"M2 2L10 20L20 2L30 20\" stroke=\"red\" fill=\"none\" "
             "marker-mid=\"url(#m2)\"/></svg>",
         true},
        {"filter stack",
         open_svg + "<filter id=\"f\"><feMorphology radius=\"2\"/><feGaussianBlur stdDeviation=\"3\"/>"
                    "<feConvolveMatrix order=\"3\" kernelMatrix=\"1 0 0 0 1 0 0 0 1\"/></filter>"
                    "<circle cx=\"30\" cy=\"15\" r=\"10\" filter=\"url(#f)\"/></svg>",
         true},
        {"chain of masks",
         open_svg + "<defs>" +
             repeated(5,
                      [](int i) {
                          return fmt::format(
                              "<mask id=\"k{}\"><rect width=\"60\" height=\"30\" fill=\"white\"{}/></mask>",
                              i, i > 0 ? fmt::format(" mask=\"url(#k{})\"", i - 1) : "");
                      }) +
             "</defs><rect width=\"60\" height=\"30\" fill=\"green\" mask=\"url(#k4)\"/></svg>",
         true},
        {"filter named by a style sheet",
         open_svg +
             "<style>circle{filter:url(#b)}</style><filter id=\"b\"><feGaussianBlur stdDeviation=\"1\"/>"
             "</filter>" +
             repeated(40,
                      [](int i) { return fmt::format("<circle cx=\"{}\" cy=\"15\" r=\"2\"/>", i * 1.5); }) +
             "</svg>",
         true},
        {"pattern over a huge rect",
         open_svg + "<pattern id=\"p\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">" +
             repeated(
                 20,
                 [](int i) { return fmt::format("<rect x=\"{}\" width=\"0.2\" height=\"4\"/>", i * 0.2); }) +
             "</pattern><rect width=\"30000\" height=\"30000\" fill=\"url(#p)\"/></svg>",
         true},
        {"dashed line",
         open_svg + "<path d=\"M0 15H60\" stroke=\"black\" style=\"stroke-dasharray: 0.5\"/></svg>", true},
        {"dash array set by an animation",
         open_svg + "<path d=\"M0 15H60\" stroke=\"black\"><set attributeName=\"stroke-dasharray\" "
                    "to=\"0.5\"/></path></svg>",
         true},
        {"clipped clip path",
         open_svg + "<clipPath id=\"a\"><rect width=\"40\" height=\"30\"/></clipPath><clipPath id=\"b\" "
                    "clip-path=\"url(#a)\"><circle cx=\"30\" cy=\"15\" r=\"14\"/></clipPath>"
                    "<rect width=\"60\" height=\"30\" fill=\"purple\" clip-path=\"url(#b)\"/></svg>",
         true},
        {"endless turbulence", endless_picture, false},
        // Their draw grows with the square of the marks: 20,000 of them take over half a minute of
        // CPU in a few hundred MiB, so they run out of the CPU bound, never the memory bound, where an
        // allocation the text shaper gives up on could leave the text undrawn and cheap.
        {"stacked combining marks",
         open_svg + "<text y=\"20\" font-size=\"12\">" +
             repeated(20'000, [](int) { return std::string("a\u200D\u0301\u0302\u0303\u200D"); }) +
             "</text></svg>",
         false},
    };
}

// How many of the pictures stay SVG.
std::size_t kept_pictures(const std::vector<Picture>& shapes) {
    return static_cast<std::size_t>(std::count_if(shapes.begin(), shapes.end(),
                                                  [](const Picture& picture) { return picture.stays_svg; }));
}

// Width and height of a PNG's header.
std::pair<long, long> png_size(const std::string& png) {
    const auto number = [&](std::size_t at) {
        long value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value * 256 + static_cast<unsigned char>(png.at(at + i));
        return value;
    };
    return {number(16), number(20)};
}

// The book passes epubcheck, holds `expected_svgs` SVG pictures and `expected_pngs` PNGs, keeps no
// SVG that moves, and holds every PNG at the drawings' own size within the drawing bounds.
void expect_bounded_pictures(const std::filesystem::path& book, std::size_t expected_svgs,
                             std::size_t expected_pngs = 0) {
    const auto contents = testing::book_contents(book);
    std::size_t svgs = 0;
    std::size_t pngs = 0;
    for (const auto& [name, content] : contents) {
        if (!name.starts_with("OEBPS/images/")) continue;
        if (name.ends_with(".svg")) {
            ++svgs;
            const std::string lowered = quirevane::common::lower_ascii(content);
            for (std::string_view moving : {"<set", "<animate"})
                EXPECT_THAT(lowered, ::testing::Not(HasSubstr(moving))) << name;
        } else if (name.ends_with(".png")) {
            ++pngs;
            const auto [width, height] = png_size(content);
            EXPECT_EQ(width, 60) << name;
            EXPECT_EQ(height, 30) << name;
            EXPECT_LE(std::max(width, height), svg_drawing_max_side) << name;
            EXPECT_LE(width * height, svg_drawing_max_pixels) << name;
        }
    }
    EXPECT_EQ(svgs, expected_svgs);
    EXPECT_EQ(pngs, expected_pngs);
    // The chapters show each drawn PNG at the drawing's own size, not at its pixels.
    std::size_t shown_pngs = 0;
    for (const auto& [name, content] : contents) {
        if (!name.ends_with(".xhtml")) continue;
        for (std::size_t at = content.find("<img "); at != std::string::npos;
             at = content.find("<img ", at + 1)) {
            const std::string tag = content.substr(at, content.find('>', at) - at);
            if (tag.find(".png\"") == std::string::npos) continue;
            ++shown_pngs;
            EXPECT_THAT(tag, HasSubstr("width=\"60\" height=\"30\"")) << name;
        }
    }
    EXPECT_EQ(shown_pngs, pngs);
    const auto report = quirevane::test_support::run_epubcheck(book);
    ASSERT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

std::string base64_url(const std::string& svg) {
    return "data:image/svg+xml;base64," + quirevane::common::encode_base64(svg);
}

std::string percent_url(const std::string& svg) {
    return "data:image/svg+xml," + testing::percent_encoded(svg);
}

std::string article_words() {
    return repeated(4, [](int) {
        return "<p>A page of drawings, told in plain words with enough sentences, commas and detail that a "
               "reader would call it an article rather than a list of links or a page footer.</p>";
    });
}

// Ways in of the tabs road: uploaded bytes (labelled or not), a data URL in the tab's list (Base64
// or percent-encoded), a data URL only the page holds, and the page's inline drawing.
std::vector<TabInfo> tabs_of(const std::vector<Picture>& shapes) {
    std::vector<TabInfo> tabs;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::string& svg = shapes[i].svg;
        const std::vector<std::uint8_t> bytes(svg.begin(), svg.end());
        const std::vector<ImageInfo> images = {
            {"https://img.example/labelled.svg", std::nullopt, bytes, "image/svg+xml"},
            {"https://img.example/unlabelled", std::nullopt, bytes, std::nullopt},
            {"https://img.example/base64.svg", base64_url(svg), std::nullopt, std::nullopt},
            {"https://img.example/percent.svg", percent_url(svg), std::nullopt, std::nullopt},
        };
        std::string content = "<p>Pictures.</p>";
        for (const auto& image : images) content += "<p><img src=\"" + image.url + "\" alt=\"picture\"></p>";
        content += "<p><img src=\"" + base64_url(svg) + "\" alt=\"page picture\"></p>";
        content += "<figure>" + svg + "</figure>";
        tabs.push_back({shapes[i].name, fmt::format("https://example.com/{}", i), content, images});
    }
    return tabs;
}
constexpr std::size_t tab_ways = 6;

// Ways in of the URL road: a fetched file (named SVG or not), data URLs in the page (Base64 or
// percent-encoded) and the page's inline drawing.
std::string page_of(PageServer& server, const std::vector<Picture>& shapes) {
    std::string pictures;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::string& svg = shapes[i].svg;
        server.page(fmt::format("/pictures/{}.svg", i), svg, "image/svg+xml");
        server.page(fmt::format("/pictures/{}", i), svg, "application/octet-stream");
        for (const std::string& source : {fmt::format("/pictures/{}.svg", i), fmt::format("/pictures/{}", i),
                                          base64_url(svg), percent_url(svg)})
            pictures += "<p><img src=\"" + source + "\" alt=\"" + shapes[i].name + "\"></p>";
        pictures += "<figure>" + svg + "</figure>";
    }
    return "<!DOCTYPE html><html><head><title>Drawings</title></head><body><article><h1>Drawings</h1>" +
           article_words() + pictures + article_words() + "</article></body></html>";
}
constexpr std::size_t url_ways = 5;

TEST(CostlySvgPictures, TabsKeepEveryPictureAndNoneThatDrawsWithoutBound) {
    const std::vector<Picture> shapes = pictures();
    testing::ConversionRun run(false);

    const auto output = convert_tabs(tabs_of(shapes), "Drawings", run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    expect_bounded_pictures(output->epub_path, kept_pictures(shapes) * tab_ways);
}

TEST(CostlySvgPictures, FetchedPagesKeepEveryPictureAndNoneThatDrawsWithoutBound) {
    const std::vector<Picture> shapes = pictures();
    PageServer server;
    server.page("/drawings", page_of(server, shapes));
    testing::ConversionRun run(false);

    const auto output = convert_urls({server.url("/drawings")}, "Drawings", nullptr, run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    ASSERT_EQ(output->url_results.size(), 1u);
    EXPECT_TRUE(output->url_results.front().success);
    expect_bounded_pictures(output->epub_path, kept_pictures(shapes) * url_ways);
}

// The OCR pages of the pictures, each as Base64 and as a data URL.
pdf::OcrPageInput ocr_page_of(const std::vector<Picture>& shapes) {
    pdf::OcrPageInput page{0, "# Drawings\n\nPictures of the scanned pages.", {}};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::string base64 = quirevane::common::encode_base64(shapes[i].svg);
        for (const std::string& id : {fmt::format("plain{}", i), fmt::format("url{}", i)})
            page.markdown += fmt::format("\n\n![{}]({})", shapes[i].name, id);
        page.images.push_back({fmt::format("plain{}", i), base64});
        page.images.push_back({fmt::format("url{}", i), "data:image/svg+xml;base64," + base64});
    }
    return page;
}

// The PDF road's pictures come as Base64 or data URLs: one whose draw is under the budget stays
// SVG, a costly one is drawn into a PNG shown at the picture's own size or refused.
TEST(CostlySvgPictures, OcrPicturesAreKeptDrawnOrRefusedAsTheirDrawSays) {
    const std::vector<Picture> shapes = pictures();
    const pdf::OcrPageInput page = ocr_page_of(shapes);
    testing::ConversionRun run(false);
    const auto work = run.scratch.path() / "work";

    const auto passes = pdf::run_pdf_text_passes({page}, work, {});

    ASSERT_TRUE(passes.has_value()) << passes.error().detail;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        for (const std::string& id : {fmt::format("plain{}", i), fmt::format("url{}", i)}) {
            const auto found = passes->images.find(id);
            if (shapes[i].stays_svg) {
                ASSERT_NE(found, passes->images.end()) << shapes[i].name;
                EXPECT_TRUE(found->second.ends_with(".svg")) << shapes[i].name << ": " << found->second;
            } else if (found != passes->images.end()) {
                EXPECT_TRUE(found->second.ends_with(".png#shown=60x30"))
                    << shapes[i].name << ": " << found->second;
            }
        }
    }
    const auto content = work / "content.md";
    { std::ofstream(content, std::ios::binary) << passes->markdown; }
    const auto book = convert_markdown_file_to_epub(content, "Drawings", "drawings.epub", true, run.config);
    ASSERT_TRUE(book.has_value()) << display_converter_error(book.error());
    expect_bounded_pictures(*book, passes->images.size());
}

// The keep budget lowered for one test, so that a picture of a fraction of a second's draw is over
// it; the budget the program had comes back at its end.
class LoweredKeepBudget {
public:
    explicit LoweredKeepBudget(std::chrono::milliseconds budget) : previous_(svg_keep_budget_microseconds()) {
        set_svg_keep_budget_microseconds(static_cast<std::uint32_t>(budget.count() * 1000));
    }
    LoweredKeepBudget(const LoweredKeepBudget&) = delete;
    LoweredKeepBudget& operator=(const LoweredKeepBudget&) = delete;
    ~LoweredKeepBudget() { set_svg_keep_budget_microseconds(previous_); }

private:
    std::uint32_t previous_;
};

// An icon that draws in a tenth of a millisecond, and turbulence of 900 octaves over the canvas,
// visible noise that takes a twentieth of a second's draw or more: each stands over ten times
// apart from the lowered budget of 5 ms, and the noise far under the CPU bound.
std::vector<Picture> icon_and_slow_noise() {
    return {{"icon", open_svg + "<path d=\"M5 5h20v20H5z\" fill=\"#345\"/></svg>", true},
            {"slow noise",
             open_svg + "<filter id=\"t\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"><feTurbulence "
                        "baseFrequency=\"0.05\" numOctaves=\"900\"/></filter><rect width=\"60\" "
                        "height=\"30\" filter=\"url(#t)\"/></svg>",
             false}};
}

TEST(CostlySvgPictures, APictureOverTheBudgetBecomesAPngShownAtItsOwnSizeOnEveryRoad) {
    const LoweredKeepBudget budget(std::chrono::milliseconds(5));
    const std::vector<Picture> shapes = icon_and_slow_noise();
    testing::ConversionRun run(false);
    PageServer server;
    server.page("/drawings", page_of(server, shapes));

    const auto tabs_book = convert_tabs(tabs_of(shapes), "Drawings", run.config);
    const auto urls_book = convert_urls({server.url("/drawings")}, "Drawings", nullptr, run.config);
    const auto work = run.scratch.path() / "work";
    const auto passes = pdf::run_pdf_text_passes({ocr_page_of(shapes)}, work, {});

    ASSERT_TRUE(tabs_book.has_value()) << display_converter_error(tabs_book.error());
    expect_bounded_pictures(tabs_book->epub_path, tab_ways, tab_ways);
    ASSERT_TRUE(urls_book.has_value()) << display_converter_error(urls_book.error());
    expect_bounded_pictures(urls_book->epub_path, url_ways, url_ways);
    ASSERT_TRUE(passes.has_value()) << passes.error().detail;
    for (const auto& [id, file] : passes->images) {
        EXPECT_TRUE(id.ends_with('0') ? file.ends_with(".svg") : file.ends_with(".png#shown=60x30"))
            << id << ": " << file;
    }
    const auto content = work / "content.md";
    { std::ofstream(content, std::ios::binary) << passes->markdown; }
    const auto book = convert_markdown_file_to_epub(content, "Drawings", "drawings.epub", true, run.config);
    ASSERT_TRUE(book.has_value()) << display_converter_error(book.error());
    expect_bounded_pictures(*book, 2, 2);
}

// Markup that could carry a drawing with what only readers paint (a text shadow) into a chapter
// past the picture roads: prefixed SVG elements, other picture elements and attributes, style
// backgrounds, SVG inside MathML.
std::string smuggled_drawings(const std::string& svg) {
    const std::string dashed = "<text y=\"15\" style=\"text-shadow:0 0 9px red\">shadowed</text>";
    const std::string url = base64_url(svg);
    return "<p>Prefixed <s:svg xmlns:s=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\">"
           "<s:text y=\"15\" style=\"text-shadow:0 0 9px red\">shadowed</s:text></s:svg></p>"
           "<p><picture><source srcset=\"" +
           url + "\" type=\"image/svg+xml\"><img src=\"" + url +
           "\" alt=\"sourced\"></picture></p>"
           "<p><img srcset=\"" +
           url +
           " 2x\" alt=\"source set only\"></p>"
           "<div style=\"background-image:url('" +
           url +
           "')\">styled</div>"
           "<p><input type=\"image\" src=\"" +
           url + "\" alt=\"input\"><video poster=\"" + url + "\"></video><object data=\"" + url +
           "\"></object><embed src=\"" + url +
           "\"></p>"
           "<p><math><mtext><svg width=\"60\" height=\"30\">" +
           dashed +
           "</svg></mtext></math></p>"
           "<p><svg width=\"60\" height=\"30\"><foreignObject width=\"60\" height=\"30\"><svg>" +
           dashed + "</svg></foreignObject></svg></p>";
}

// No entry of the book holds the effect: each smuggled drawing is kept without it, drawn or dropped.
void expect_no_costly_entry(const std::filesystem::path& book) {
    for (const auto& [name, content] : testing::book_contents(book))
        EXPECT_THAT(quirevane::common::lower_ascii(content), ::testing::Not(HasSubstr("text-shadow")))
            << name;
    const auto report = quirevane::test_support::run_epubcheck(book);
    ASSERT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

TEST(CostlySvgPictures, DrawingsInOtherMarkupNeverReachABookWithWhatOnlyReadersPaint) {
    const std::string dashed_picture =
        open_svg + "<text y=\"15\" style=\"text-shadow:0 0 9px red\">shadowed</text></svg>";
    testing::ConversionRun run(false);
    PageServer server;
    server.page("/page",
                "<!DOCTYPE html><html><head><title>Smuggled</title></head><body><article><h1>Smuggled"
                "</h1>" +
                    article_words() + smuggled_drawings(dashed_picture) + article_words() +
                    "</article></body></html>");

    const auto tabs_book =
        convert_tabs({{"Smuggled", "https://example.com/s", smuggled_drawings(dashed_picture), {}}},
                     "Smuggled", run.config);
    const auto urls_book = convert_urls({server.url("/page")}, "Smuggled page", nullptr, run.config);

    ASSERT_TRUE(tabs_book.has_value()) << display_converter_error(tabs_book.error());
    ASSERT_TRUE(urls_book.has_value()) << display_converter_error(urls_book.error());
    expect_no_costly_entry(tabs_book->epub_path);
    expect_no_costly_entry(urls_book->epub_path);
}

// A diagram under a drop shadow after the picture that never finishes: the drawing process that
// ran out of its bound is replaced and the next picture is still drawn, and stays SVG.
const std::string shadowed_picture =
    open_svg +
    "<defs><filter id=\"s\"><feDropShadow dx=\"1\" dy=\"1\" stdDeviation=\"1\"/></filter></defs>"
    "<rect x=\"5\" y=\"5\" width=\"40\" height=\"15\" fill=\"teal\" filter=\"url(#s)\"/></svg>";

TEST(CostlySvgPictures, APictureThatNeverFinishesIsDroppedWithinItsBoundOnEachRoad) {
    LogCapture tabs_log(engine_logger("converter_core::tabs"));
    LogCapture urls_log(engine_logger("converter_core::urls"));
    testing::ConversionRun run(false);
    const std::vector<TabInfo> tabs = {
        {"Endless",
         "https://example.com/e",
         "<p>Before <img src=\"https://img.example/e.svg\" alt=\"endless noise\"> after</p>"
         "<p><img src=\"https://img.example/a.svg\" alt=\"shadowed box\"></p>",
         {{"https://img.example/e.svg", base64_url(endless_picture), std::nullopt, std::nullopt},
          {"https://img.example/a.svg", base64_url(shadowed_picture), std::nullopt, std::nullopt}}}};
    PageServer server;
    server.page("/e.svg", endless_picture, "image/svg+xml");
    server.page("/a.svg", shadowed_picture, "image/svg+xml");
    server.page("/page",
                "<!DOCTYPE html><html><head><title>Noise</title></head><body><article><h1>Noise</h1>" +
                    article_words() +
                    "<p><img src=\"/e.svg\" alt=\"endless noise\"></p><p><img src=\"/a.svg\" "
                    "alt=\"shadowed box\"></p>" +
                    article_words() + "</article></body></html>");

    auto tabs_run = std::async(std::launch::async, [&] { return convert_tabs(tabs, "Endless", run.config); });
    auto urls_run = std::async(std::launch::async, [&] {
        return convert_urls({server.url("/page")}, "Noise", nullptr, run.config);
    });
    ASSERT_EQ(tabs_run.wait_for(conversion_bound), std::future_status::ready);
    ASSERT_EQ(urls_run.wait_for(conversion_bound), std::future_status::ready);

    const auto tabs_book = tabs_run.get();
    const auto urls_book = urls_run.get();
    ASSERT_TRUE(tabs_book.has_value()) << display_converter_error(tabs_book.error());
    ASSERT_TRUE(urls_book.has_value()) << display_converter_error(urls_book.error());
    for (const auto& book : {tabs_book->epub_path, urls_book->epub_path}) {
        std::string chapters;
        std::size_t pngs = 0;
        for (const auto& [name, content] : testing::book_contents(book)) {
            pngs += name.starts_with("OEBPS/images/") && name.ends_with(".png") ? 1 : 0;
            if (name.ends_with(".xhtml")) chapters += content;
        }
        EXPECT_THAT(chapters, HasSubstr("endless noise"));
        EXPECT_EQ(pngs, 0u);
        expect_bounded_pictures(book, 1);
    }
    for (const LogCapture* log : {&tabs_log, &urls_log}) {
        const auto records = log->records();
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& record) {
            return record.level == spdlog::level::warn &&
                   record.message.find("did not finish drawing") != std::string::npos;
        }));
    }
}

}  // namespace
}  // namespace converter_core
