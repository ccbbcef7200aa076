// The sanitiser against a real browser: each ordinary picture of the SVG tests, and one in the
// shape each drawing tool writes what the book's schema refuses (a plot whose labels hold spaces,
// progress rings, an icon cleaner's attributes, an editor's drawing, a diagram whose root has a
// role and a background, a lower-case viewBox), shows in headless Chromium sanitised as the page
// showed its original, within a small pixel tolerance; and a book of them passes epubcheck without
// a message.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "conversion_run.hpp"
#include "engine/pictures/image_codecs.hpp"
#include "engine/svg/sanitiser.hpp"
#include "engine/tabs/tabs.hpp"
#include "epub_check.hpp"
#include "headless_chromium.hpp"
#include "scratch_folder.hpp"
#include "svg_pictures.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

using quirevane::test_support::PngPicture;

struct BrowserPicture {
    std::string name;
    std::string svg;
    // The page held it inline, where the HTML parser gives SVG names their case.
    bool inline_on_the_page = false;
};

// matplotlib writes each glyph once as a path and each label as uses of them; its space has no
// outline, so its path has no d.
const char* const plot_with_spaced_labels = R"svg(<?xml version="1.0" encoding="utf-8" standalone="no"?>
<svg xmlns:xlink="http://www.w3.org/1999/xlink" width="300" height="140" viewBox="0 0 300 140" xmlns="http://www.w3.org/2000/svg" version="1.1">
 <defs><style type="text/css">*{stroke-linejoin: round; stroke-linecap: butt}</style></defs>
 <g id="figure_1">
  <g id="patch_1"><path d="M 0 140 L 300 140 L 300 0 L 0 0 z" style="fill: #ffffff"/></g>
  <g id="axes_1">
   <g id="line2d_1"><path d="M 20 90 L 80 30 L 140 60 L 200 15 L 280 50" clip-path="url(#p0a1b2c3)" style="fill: none; stroke: #1f77b4; stroke-width: 1.5; stroke-linecap: square"/></g>
   <g id="text_1">
    <g transform="translate(40 130) scale(0.3 -0.3)">
     <defs>
      <path id="DejaVuSans-54" d="M -19 4666 L 3928 4666 L 3928 4134 L 2272 4134 L 2272 0 L 1638 0 L 1638 4134 L -19 4134 L -19 4666 z" transform="scale(0.015625)"/>
      <path id="DejaVuSans-20" transform="scale(0.015625)"/>
      <path id="DejaVuSans-4c" d="M 628 4666 L 1259 4666 L 1259 531 L 3531 531 L 3531 0 L 628 0 L 628 4666 z" transform="scale(0.015625)"/>
     </defs>
     <use xlink:href="#DejaVuSans-54"/>
     <use xlink:href="#DejaVuSans-20" x="61.083984"/>
     <use xlink:href="#DejaVuSans-4c" x="92.871094"/>
     <use xlink:href="#DejaVuSans-20" x="148.583984"/>
     <use xlink:href="#DejaVuSans-54" x="180.371094"/>
    </g>
   </g>
  </g>
 </g>
 <defs><clipPath id="p0a1b2c3"><rect x="10" y="5" width="280" height="100"/></clipPath></defs>
</svg>
)svg";

// A progress ring as dashboards write it: the dash pattern in shares of pathLength, as an
// attribute and in the style.
const char* const progress_rings =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="120" viewBox="0 0 240 120">
  <circle cx="60" cy="60" r="45" fill="none" stroke="#ddd" stroke-width="12"/>
  <circle cx="60" cy="60" r="45" fill="none" stroke="#3366cc" stroke-width="12" pathLength="100" stroke-dasharray="65 100" transform="rotate(-90 60 60)"/>
  <rect x="135" y="15" width="90" height="90" rx="10" fill="none" stroke="#e63" stroke-width="8" pathLength="1" style="stroke-dasharray: 0.3 0.2; stroke-dashoffset: -0.1"/>
</svg>)svg";

// What icon cleaners and exporters leave: attributes of text and viewports on shapes, markers and
// baselines on groups, a gradient id with a colon, a duplicate id, an SVG 2 paint order.
const char* const icon_cleaner_attributes =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96" viewBox="0 0 24 24" role="img" aria-label="icon">
  <defs>
    <linearGradient id="grad:a" x1="0" x2="1"><stop offset="0" stop-color="#f80"/><stop stop-color="#f80"/><stop offset="1" stop-color="#08f"/></linearGradient>
    <marker id="arrow" markerWidth="4" markerHeight="4" refX="2" refY="2" orient="auto"><path d="M0,0 L4,2 L0,4 z" fill="#333"/></marker>
  </defs>
  <path d="M4 4h16v16H4z" fill="url(#grad:a)" overflow="visible" font-family="sans-serif" font-size="12" white-space="normal" writing-mode="horizontal-tb" cx="12" cy="12" r="8"/>
  <g marker-end="url(#arrow)" stroke="#333" stroke-width="1" fill="none"><path d="M6 18 L16 8"/></g>
  <path d="M5 12h14" stroke="#fff" stroke-width="3" stroke-opacity="0.7" paint-order="stroke" fill="#000"/>
  <g dominant-baseline="middle" font-size="6" font-family="sans-serif"><text x="12" y="20" text-anchor="middle">A B</text></g>
  <rect id="dup" x="1" y="1" width="3" height="3" fill="#0a0"/><rect id="dup" x="20" y="20" width="3" height="3" fill="#a00"/>
  <rect x="10" y="1" fill="#00f"/>
</svg>)svg";

// An editor's drawing: its own namespaces, layers, a text that keeps its spaces, a link to a
// fragment of the document it came from, a paint order in the style.
const char* const editor_drawing = R"svg(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<svg width="200" height="150" viewBox="0 0 200 150" version="1.1" id="svg8"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns:xlink="http://www.w3.org/1999/xlink"
   xmlns="http://www.w3.org/2000/svg" xmlns:svg="http://www.w3.org/2000/svg"
   inkscape:version="1.1 (c68e22c387, 2021-05-23)" sodipodi:docname="drawing.svg">
  <sodipodi:namedview id="namedview7" pagecolor="#ffffff" bordercolor="#666666" inkscape:zoom="1.5"/>
  <defs id="defs2"><marker style="overflow:visible" id="Arrow1" refX="0" refY="0" orient="auto" inkscape:stockid="Arrow1"><path style="fill:#008000;fill-rule:evenodd;stroke:#008000;stroke-width:1pt" d="M 0,0 5,-5 -12.5,0 5,5 Z" transform="scale(0.4) rotate(180) translate(10,0)" id="path900"/></marker></defs>
  <g inkscape:label="Layer 1" inkscape:groupmode="layer" id="layer1">
    <rect style="fill:#ffcc00;stroke:#000000;stroke-width:2;paint-order:stroke fill markers" id="rect10" width="80" height="50" x="10" y="10" ry="6"/>
    <ellipse style="fill:#3366cc;fill-opacity:0.8" id="path12" cx="140" cy="40" rx="40" ry="25"/>
    <text xml:space="preserve" style="font-size:16px;line-height:1.25;font-family:sans-serif;letter-spacing:0px;word-spacing:0px;fill:#000000" x="20" y="105" id="text16"><tspan sodipodi:role="line" id="tspan14" x="20" y="105">Hello  drawing</tspan></text>
    <a xlink:href="#outerAnchor" id="a20"><circle cx="165" cy="105" r="18" style="fill:#cc3333"/></a>
    <path style="fill:none;stroke:#008000;stroke-width:3;marker-end:url(#Arrow1)" d="M 10,135 H 180" id="path22" inkscape:connector-curvature="0"/>
  </g>
</svg>)svg";

// A diagram's root as mermaid writes it: a role of two tokens, a background and its style sheet
// scoped by the root's id; label boxes without a size, node ids written twice, upper-cased labels.
const char* const diagram_root =
    R"svg(<svg id="mermaid-1700000000000" width="240" height="130" xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" style="background-color: white;" viewBox="0 0 240 130" role="graphics-document document" aria-roledescription="flowchart-v2">
<style>#mermaid-1700000000000{font-family:"trebuchet ms",verdana,arial,sans-serif;font-size:16px;fill:#333;}#mermaid-1700000000000 .node rect{fill:#ECECFF;stroke:#9370DB;stroke-width:1px;}#mermaid-1700000000000 .label text{text-transform:uppercase;}#mermaid-1700000000000 .edgePath path{stroke:#333;stroke-width:2px;fill:none;}</style>
<g><g class="edgePaths"><g class="edgePath"><path d="M105,65 L135,65" marker-end="url(#mermaid-1700000000000_flowchart-pointEnd)"/></g></g>
<g class="nodes">
<g class="node default" id="flowchart-A-0" transform="translate(55, 65)"><rect class="basic label-container" x="-45" y="-22" width="90" height="44"></rect><g class="label" transform="translate(0, 6)"><rect></rect><text text-anchor="middle">start</text></g></g>
<g class="node default" id="flowchart-A-0" transform="translate(185, 65)"><rect class="basic label-container" x="-45" y="-22" width="90" height="44"></rect><g class="label" transform="translate(0, 6)"><rect/><text text-anchor="middle">end</text></g></g>
</g></g>
<defs><marker id="mermaid-1700000000000_flowchart-pointEnd" class="marker flowchart" viewBox="0 0 10 10" refX="9" refY="5" markerUnits="userSpaceOnUse" markerWidth="12" markerHeight="12" orient="auto"><path d="M 0 0 L 10 5 L 0 10 z" style="stroke-width: 1; stroke-dasharray: 1, 0;"/></marker></defs>
</svg>)svg";

// A picture whose viewBox a script wrote in lower case, shown inline on its page.
const char* const lower_case_view_box =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewbox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="teal"/><lineargradient id="g"><stop offset="0" stop-color="red"/></lineargradient></svg>)svg";

// An embedded photo whose data address says image/jpg.
std::string picture_with_jpg_raster() {
    const auto still = testing::fixture("pixel.webp");
    const auto jpeg = webp_to_jpeg(std::vector<std::uint8_t>(still.begin(), still.end()));
    EXPECT_TRUE(jpeg.has_value());
    return fmt::format(
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="64" height="64"><image x="0" y="0" width="64" height="64" xlink:href="data:image/jpg;base64,{}"/></svg>)svg",
        quirevane::common::encode_base64(jpeg.value_or(std::vector<std::uint8_t>{})));
}

std::vector<BrowserPicture> browser_pictures() {
    std::vector<BrowserPicture> pictures;
    for (auto& [name, svg] : quirevane::test_support::ordinary_svg_pictures())
        pictures.push_back({name, svg});
    pictures.push_back({"plot whose labels hold spaces", plot_with_spaced_labels});
    pictures.push_back({"progress rings", progress_rings});
    pictures.push_back({"icon cleaner's attributes", icon_cleaner_attributes});
    pictures.push_back({"editor's drawing", editor_drawing});
    pictures.push_back({"diagram root with a role and a background", diagram_root});
    pictures.push_back({"lower-case viewBox", lower_case_view_box, true});
    pictures.push_back({"embedded image/jpg raster", picture_with_jpg_raster()});
    return pictures;
}

constexpr int cell_width = 640;
constexpr int cell_height = 400;
constexpr int columns = 4;

// A page showing each picture in a cell of its own on grey (so a background or a lost one
// shows), as an <img> of its file or, for a picture the page held inline, inline.
std::string page_of(const std::vector<BrowserPicture>& pictures, const std::vector<std::string>& texts,
                    const std::filesystem::path& folder, std::string_view side) {
    std::string page =
        "<!DOCTYPE html><html><head><style>body{margin:0;background:#808080}"
        "div{position:absolute;overflow:hidden;width:640px;height:400px}</style></head><body>";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string file = fmt::format("{}-{}.svg", side, i);
        quirevane::test_support::write_file(folder / file, texts[i]);
        const std::string shown = pictures[i].inline_on_the_page && side == "original"
                                      ? texts[i]
                                      : fmt::format("<img src=\"{}\" alt=\"\">", file);
        page += fmt::format("<div style=\"left:{}px;top:{}px\">{}</div>", (i % columns) * cell_width,
                            (i / columns) * cell_height, shown);
    }
    return page + "</body></html>";
}

// Pixels of the cell whose colour differs by more than anti-aliasing does.
int differing_pixels(const PngPicture& a, const PngPicture& b, std::size_t cell) {
    int differing = 0;
    const int left = static_cast<int>(cell % columns) * cell_width;
    const int top = static_cast<int>(cell / columns) * cell_height;
    for (int y = top; y < std::min({top + cell_height, a.height, b.height}); ++y) {
        for (int x = left; x < std::min({left + cell_width, a.width, b.width}); ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * a.width + x) * 4;
            const std::size_t at_b = (static_cast<std::size_t>(y) * b.width + x) * 4;
            int largest = 0;
            for (int channel = 0; channel < 4; ++channel)
                largest = std::max(largest, std::abs(a.rgba[at + channel] - b.rgba[at_b + channel]));
            differing += largest > 48 ? 1 : 0;
        }
    }
    return differing;
}

TEST(SvgBrowserOracle, EachPictureShowsSanitisedAsItsOriginalDoes) {
    const std::vector<BrowserPicture> pictures = browser_pictures();
    std::vector<std::string> originals;
    std::vector<std::string> sanitised;
    for (const BrowserPicture& picture : pictures) {
        const auto clean = sanitised_svg(picture.svg);
        ASSERT_TRUE(clean.has_value()) << picture.name << ": " << clean.error();
        originals.push_back(picture.svg);
        sanitised.push_back(*clean);
    }
    const quirevane::test_support::ScratchFolder folder("quirevane-svg-oracle");
    const int width = columns * cell_width;
    const int height = static_cast<int>((pictures.size() + columns - 1) / columns) * cell_height;
    quirevane::test_support::write_file(folder.path() / "original.html",
                                        page_of(pictures, originals, folder.path(), "original"));
    quirevane::test_support::write_file(folder.path() / "sanitised.html",
                                        page_of(pictures, sanitised, folder.path(), "sanitised"));
    const auto original_shot =
        quirevane::test_support::chromium_screenshot(folder.path() / "original.html", width, height);
    const auto sanitised_shot =
        quirevane::test_support::chromium_screenshot(folder.path() / "sanitised.html", width, height);
    ASSERT_TRUE(original_shot && sanitised_shot) << "Chromium wrote no screenshot";
    ASSERT_EQ(original_shot->width, width);
    ASSERT_EQ(sanitised_shot->height, height);
    // One pixel in a thousand of a cell: far less than any shape, label or background lost.
    constexpr int tolerance = cell_width * cell_height / 1000;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        EXPECT_LE(differing_pixels(*original_shot, *sanitised_shot, i), tolerance)
            << pictures[i].name << ":\n"
            << sanitised[i];
}

TEST(SvgBrowserOracle, ABookOfThePicturesPassesEpubcheckWithoutAMessage) {
    const std::vector<BrowserPicture> pictures = browser_pictures();
    TabInfo tab{"Pictures", "https://example.com/pictures", "<article><h1>Pictures</h1>", {}};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string address = fmt::format("https://example.com/picture-{}.svg", i);
        tab.content += fmt::format(
            "<p>The picture below is {}, shown as the page showed it among the words around it.</p>"
            "<p><img src=\"{}\" alt=\"picture {}\"></p>",
            pictures[i].name, address, i);
        tab.images.push_back({address, std::nullopt,
                              std::vector<std::uint8_t>(pictures[i].svg.begin(), pictures[i].svg.end()),
                              "image/svg+xml"});
    }
    tab.content += "</article>";
    testing::ConversionRun run(false);
    const auto output = convert_tabs({tab}, "Pictures", run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    ASSERT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors + report.warnings, 0) << report.output;
    EXPECT_EQ(report.output.find("USAGE"), std::string::npos) << report.output;
}

}  // namespace
}  // namespace converter_core
