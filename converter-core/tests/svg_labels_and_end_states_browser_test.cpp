// Diagram labels and animated pictures, judged by a real browser: each picture, in the shapes
// diagram tools and profile cards write, renders in headless Chromium sanitised as the original
// does once its animations have run, within a small pixel tolerance, and a book of them all passes
// epubcheck.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "book_reader.hpp"
#include "child_process.hpp"
#include "common/base64.hpp"
#include "conversion_run.hpp"
#include "engine/svg/sanitiser.hpp"
#include "engine/tabs/tabs.hpp"
#include "epub_check.hpp"
#include "png_picture.hpp"
#include "scratch_folder.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;

// One picture for both tests. The name becomes a trace label, part of the file names and an alt
// attribute, so it needs to be free of XML special characters and distinct after file_name has
// replaced its punctuation.
struct BrowserCase {
    std::string name;
    std::string svg;  // 320 x 200 pixels
};

// Width and height equal the viewBox, so one user unit is one pixel, and the picture fills the 320
// by 200 window that screenshot asks for.
const std::string svg_open =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"320\" "
    "height=\"200\" viewBox=\"0 0 320 200\">";

// A node of a mermaid flowchart: its box and its label, an XHTML <div> in a <foreignObject>.
std::string mermaid_node(const std::string& id, int x, int y, const std::string& label) {
    // The point (x, y) is the centre of the box, which reaches 55 to each side and 21 up and down.
    // Node B at (240, 40) thus covers x 185 to 295 and y 19 to 61. The label is put into the
    // markup as it is, so it must already be well-formed.
    return fmt::format(
        "<g class=\"node default\" id=\"flowchart-{0}-0\" transform=\"translate({1}, {2})\"><rect "
        "class=\"basic "
        "label-container\" style=\"\" x=\"-55\" y=\"-21\" width=\"110\" height=\"42\"/><g class=\"label\" "
        "style=\"\" transform=\"translate(-45, -12)\"><foreignObject width=\"90\" height=\"24\"><div "
        "xmlns=\"http://www.w3.org/1999/xhtml\" style=\"display: table-cell; white-space: nowrap; "
        "line-height: "
        "1.5; max-width: 200px; text-align: center;\"><span class=\"nodeLabel\"><p>{3}</p></span></div>"
        "</foreignObject></g></g>",
        id, x, y, label);
}

std::string mermaid_flowchart() {
    // The links are written to meet the boxes: A at (80, 40) ends at x 135 and y 61, B begins at x
    // 185 and C at y 139, and the paths run between exactly these values. A node moved here needs
    // its paths moved too. The style rules hang on the root's id, so a picture that lost the id or
    // the classes would lose its colours.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "id=\"mermaid-1\" width=\"320\" height=\"200\" viewBox=\"0 0 320 200\" class=\"flowchart\" "
           "aria-roledescription=\"flowchart-v2\">"
           "<style>#mermaid-1{font-family:\"trebuchet "
           "ms\",verdana,arial,sans-serif;font-size:16px;fill:#333;}"
           "#mermaid-1 .label{font-family:\"trebuchet ms\",verdana,arial,sans-serif;color:#333;}"
           "#mermaid-1 .node rect{fill:#ECECFF;stroke:#9370DB;stroke-width:1px;}"
           "#mermaid-1 .flowchart-link{stroke:#333333;fill:none;}"
           "#mermaid-1 .edgeLabel{background-color:rgba(232,232,232,0.8);text-align:center;}"
           "#mermaid-1 .edgeLabel p{background-color:rgba(232,232,232,0.8);}"
           "#mermaid-1 p{margin:0;}"
           "#mermaid-1 .label text,#mermaid-1 span{fill:#333;color:#333;}</style>"
           "<g><g class=\"root\"><g class=\"edgePaths\"><path d=\"M80,61L80,139\" class=\"flowchart-link\" "
           "style=\"stroke-width:2px\"/><path d=\"M135,40L185,40\" class=\"flowchart-link\" "
           "style=\"stroke-width:2px\"/></g>"
           "<g class=\"edgeLabels\"><g class=\"edgeLabel\" transform=\"translate(80, 100)\"><g "
           "class=\"label\" "
           "transform=\"translate(-14, -12)\"><foreignObject width=\"28\" height=\"24\"><div "
           "xmlns=\"http://www.w3.org/1999/xhtml\" class=\"labelBkg\" style=\"display: table-cell; "
           "white-space: "
           "nowrap; line-height: 1.5; max-width: 200px; text-align: center;\"><span "
           "class=\"edgeLabel\"><p>yes</p>"
           "</span></div></foreignObject></g></g></g><g class=\"nodes\">" +
           mermaid_node("A", 80, 40, "Lamp broken?") + mermaid_node("B", 240, 40, "Plug it in") +
           mermaid_node("C", 80, 160, "Buy a new lamp") + "</g></g></g></svg>";
}

// A draw.io label: a <switch> whose first branch is the XHTML label, the second a text fallback
// for viewers without it.
std::string drawio_label(int x, int y, const std::string& html, const std::string& fallback) {
    // The argument order matters, as the placeholders are numbered. The box is 120 by 60, so x +
    // 60 is its middle and y + 30 its centre line; the fallback's baseline lies 4 lower. The
    // foreignObject has no position of its own, so the XHTML label is moved by margin and padding.
    // For (10, 20) that gives a left margin of 11, a top padding of 50 and fallback text at (70,
    // 54).
    return fmt::format(
        "<g><rect x=\"{0}\" y=\"{1}\" width=\"120\" height=\"60\" rx=\"9\" ry=\"9\" fill=\"rgb(255, 255, "
        "255)\" "
        "stroke=\"rgb(0, 0, 0)\" pointer-events=\"all\"/></g><g><g transform=\"translate(-0.5 "
        "-0.5)\"><switch>"
        "<foreignObject pointer-events=\"none\" width=\"100%\" height=\"100%\" "
        "requiredFeatures=\"http://www.w3.org/TR/SVG11/feature#Extensibility\" style=\"overflow: visible; "
        "text-align: left;\"><div xmlns=\"http://www.w3.org/1999/xhtml\" style=\"display: flex; align-items: "
        "unsafe center; justify-content: unsafe center; width: 118px; height: 1px; padding-top: {3}px; "
        "margin-left: {2}px;\"><div data-drawio-colors=\"color: rgb(0, 0, 0); \" style=\"box-sizing: "
        "border-box; "
        "font-size: 0px; text-align: center;\"><div style=\"display: inline-block; font-size: 12px; "
        "font-family: "
        "Helvetica; color: rgb(0, 0, 0); line-height: 1.2; pointer-events: all; white-space: normal; "
        "overflow-wrap: normal;\">{4}</div></div></div></foreignObject><text x=\"{5}\" y=\"{6}\" "
        "fill=\"rgb(0, 0, 0)\" font-family=\"Helvetica\" font-size=\"12px\" text-anchor=\"middle\">{7}</text>"
        "</switch></g></g>",
        x, y, x + 1, y + 30, html, x + 60, y + 34, fallback);
}

std::string drawio_diagram() {
    // The three labels differ in what they hold: plain text, a styled span with bold, and a line
    // break with a font element. Each fallback differs from its label, so a picture that shows the
    // fallback can be told from one that keeps the label. The connector runs at y 50 from x 130,
    // where the first box ends, to x 180, where the second begins.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "version=\"1.1\" width=\"320px\" height=\"200px\" viewBox=\"-0.5 -0.5 320 200\"><defs/><g>" +
           drawio_label(10, 20, "Lamp plugged in?", "Lamp...") +
           drawio_label(180, 20, "<span style=\"font-size: 14px;\"><b>Plug</b> in lamp</span>",
                        "[Not supported by viewer]") +
           drawio_label(10, 120, "Bulb<br/><font color=\"#c0392b\" size=\"4\">burned</font> out?",
                        "Bulb...") +
           "<path d=\"M 130 50 L 180 50\" fill=\"none\" stroke=\"rgb(0, 0, 0)\" stroke-miterlimit=\"10\"/>"
           "</g></svg>";
}

// A profile stats card: rows that fade in one after the other, a rank ring that fills and a rank
// that grows, each from an invisible start.
std::string stats_card() {
    std::string rows;
    const std::vector<std::pair<std::string, std::string>> stats = {{"Total Stars Earned:", "1.2k"},
                                                                    {"Total Commits:", "3.4k"},
                                                                    {"Total PRs:", "210"},
                                                                    {"Total Issues:", "98"}};
    // Rows lie 25 apart and start fading after 450, 600, 750 and 900 ms. With a fade of 0.3 s the
    // last one is complete at 1.2 s.
    for (std::size_t i = 0; i < stats.size(); ++i)
        rows += fmt::format(
            "<g transform=\"translate(0, {0})\"><g class=\"stagger\" style=\"animation-delay: {1}ms\" "
            "transform=\"translate(25, 0)\"><circle cx=\"8\" cy=\"-4\" r=\"6\" fill=\"#4c71f2\"/><text "
            "class=\"stat "
            " bold\" x=\"25\" y=\"0\">{2}</text><text class=\"stat  bold\" x=\"160\" "
            "y=\"0\">{3}</text></g></g>",
            i * 25, 450 + i * 150, stats[i].first, stats[i].second);
    // The style's resting values are not what a viewer ends up seeing: .stagger has opacity 0, so
    // dropping the animation without carrying over its last keyframe would leave the rows
    // invisible. The ring of radius 40 has a circumference of about 251.3. Its dash of 250 ends at
    // offset 100, which leaves 150 drawn, about 60 percent of the circle. The ring also has a
    // rotation of its own that must outlast the animation.
    return svg_open +
           "<style>.header{font:600 18px 'Segoe UI',Ubuntu,Sans-Serif;fill:#2f80ed;animation:fadeInAnimation "
           "0.8s ease-in-out forwards;}"
           ".stat{font:600 14px 'Segoe UI',Ubuntu,\"Helvetica Neue\",Sans-Serif;fill:#434d58;}"
           ".stagger{opacity:0;animation:fadeInAnimation 0.3s ease-in-out forwards;}"
           ".rank-text{font:800 24px 'Segoe UI',Ubuntu,Sans-Serif;fill:#434d58;animation:scaleInAnimation "
           "0.3s "
           "ease-in-out forwards;}"
           ".rank-circle-rim{stroke:#2f80ed;fill:none;stroke-width:6;opacity:0.2;}"
           ".rank-circle{stroke:#2f80ed;stroke-dasharray:250;fill:none;stroke-width:6;stroke-linecap:round;"
           "opacity:0.8;transform-origin:-10px 8px;transform:rotate(-90deg);animation:rankAnimation 1s "
           "forwards "
           "ease-in-out;}"
           "@keyframes rankAnimation{from{stroke-dashoffset:251.32741228718345;}to{stroke-dashoffset:100;}}"
           "@keyframes scaleInAnimation{from{transform:translate(-5px,5px) "
           "scale(0);}to{transform:translate(-5px,"
           "5px) scale(1);}}"
           "@keyframes fadeInAnimation{from{opacity:0;}to{opacity:1;}}</style>"
           "<rect x=\"0.5\" y=\"0.5\" rx=\"4.5\" height=\"99%\" width=\"319\" fill=\"#fffefe\" "
           "stroke=\"#e4e2e2\"/>"
           "<g transform=\"translate(25, 35)\"><text x=\"0\" y=\"0\" class=\"header\">Someone's "
           "Stats</text></g>"
           "<g transform=\"translate(0, 55)\"><g transform=\"translate(250, 47)\"><circle "
           "class=\"rank-circle-rim\" "
           "cx=\"-10\" cy=\"8\" r=\"40\"/><circle class=\"rank-circle\" cx=\"-10\" cy=\"8\" r=\"40\"/><g "
           "class=\"rank-text\"><text x=\"-5\" y=\"3\" alignment-baseline=\"central\" "
           "dominant-baseline=\"central\" "
           "text-anchor=\"middle\">A+</text></g></g><svg x=\"0\" y=\"0\">" +
           rows + "</svg></g></svg>";
}

// SMIL animations that freeze, a <set> that lasts, and animations whose values do not stay.
std::string smil_shapes() {
    // Expected end states: the first square becomes opaque, the second turns blue, and the bar,
    // turned by 90 degrees about its group's origin, stands 20 wide and 60 high. The dot is made
    // visible by a set element that reaches it through href and has no duration, so it lasts. The
    // orange square has no freeze and returns to x 110. The last waits for a click that does not
    // come and keeps opacity 0.5.
    return svg_open +
           "<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" fill=\"#c0392b\" opacity=\"0\"><animate "
           "attributeName=\"opacity\" from=\"0\" to=\"1\" dur=\"0.5s\" fill=\"freeze\"/></rect>"
           "<rect x=\"110\" y=\"10\" width=\"80\" height=\"80\" fill=\"white\" stroke=\"black\"><animate "
           "attributeName=\"fill\" from=\"white\" to=\"#2980b9\" dur=\"0.4s\" begin=\"0.1s\" "
           "fill=\"freeze\"/></rect>"
           "<g transform=\"translate(250 50)\"><rect x=\"-30\" y=\"-10\" width=\"60\" height=\"20\" "
           "fill=\"#27ae60\"><animateTransform attributeName=\"transform\" type=\"rotate\" from=\"0\" "
           "to=\"90\" "
           "dur=\"0.5s\" fill=\"freeze\"/></rect></g>"
           "<circle id=\"dot\" cx=\"50\" cy=\"150\" r=\"30\" fill=\"#8e44ad\" visibility=\"hidden\"/>"
           "<set href=\"#dot\" attributeName=\"visibility\" to=\"visible\" begin=\"0.2s\"/>"
           "<rect x=\"110\" y=\"110\" width=\"80\" height=\"80\" fill=\"#f39c12\"><animate "
           "attributeName=\"x\" "
           "from=\"110\" to=\"230\" dur=\"0.5s\"/></rect>"
           "<rect x=\"230\" y=\"110\" width=\"80\" height=\"80\" fill=\"#16a085\" opacity=\"0.5\"><animate "
           "attributeName=\"opacity\" from=\"0.5\" to=\"1\" dur=\"0.3s\" begin=\"click\" "
           "fill=\"freeze\"/></rect>"
           "</svg>";
}

// CSS animations that do not fill, or fill backwards only, in style attributes and sheets: the
// elements' own values stay; one that runs in reverse ends on its first keyframe.
std::string css_animations_without_end_state() {
    // The rects with style attributes do have an end state. The fourth fills both ways and ends on
    // the last keyframe, green and opaque, although its own opacity is 0. The fifth runs twice
    // with alternate, so its second run goes backwards and it ends on the first keyframe, red at
    // opacity 0.2. For .pulse and .back the end is their own fill, with .pulse at opacity 0.6.
    return svg_open +
           "<style>@keyframes grow{0%{fill:#e74c3c;opacity:.2}100%{fill:#2ecc71;opacity:1}}"
           ".pulse{fill:#3498db;opacity:.6;animation:grow 0.4s ease-out}"
           ".back{fill:#9b59b6;animation:grow .4s backwards}"
           ".reverse{fill:#34495e;animation:grow 0.4s reverse forwards}</style>"
           "<rect class=\"pulse\" x=\"10\" y=\"10\" width=\"90\" height=\"90\"/>"
           "<rect class=\"back\" x=\"115\" y=\"10\" width=\"90\" height=\"90\"/>"
           "<rect class=\"reverse\" x=\"220\" y=\"10\" width=\"90\" height=\"90\"/>"
           "<rect x=\"10\" y=\"110\" width=\"90\" height=\"80\" "
           "style=\"fill:#d35400;opacity:0;animation-name:grow;"
           "animation-duration:.3s;animation-fill-mode:both\"/>"
           "<rect x=\"115\" y=\"110\" width=\"90\" height=\"80\" style=\"fill:#7f8c8d;animation:grow .3s 2 "
           "alternate forwards\"/></svg>";
}

std::vector<BrowserCase> browser_cases() {
    // Both tests walk this list, so a picture added here is drawn twice by the browser and also
    // goes into the book, whose count of SVG files is compared with the list's size.
    return {{"mermaid flowchart", mermaid_flowchart()},
            {"draw.io labels in switches", drawio_diagram()},
            {"stats card whose rows fade in", stats_card()},
            {"SMIL animations", smil_shapes()},
            {"CSS animations with and without an end state", css_animations_without_end_state()}};
}

// A page showing the drawing inline, whose animations the page script runs to their end before
// the screenshot: CSS animations are finished, the SMIL clock is set past every end.
std::string page_of(std::string_view svg) {
    // An XML declaration may stand just at the very start of a document, and the page writes its
    // own; one left in the middle would make the page ill-formed.
    if (svg.starts_with("<?xml")) svg.remove_prefix(svg.find("?>") + 2);
    // The page is XHTML, so the drawing is parsed as XML and must be well-formed to show at all.
    // The CDATA section keeps the script from being read as markup. finish() throws for an
    // animation that repeats without end; the catch lets the others still be finished. Pausing the
    // SMIL clock after setting it to 50 seconds holds the picture still for the screenshot.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
           "<title>p</title><style>body{margin:0;background:#fff}</style></head><body>" +
           std::string(svg) +
           "<script>//<![CDATA[\nwindow.addEventListener('load', () => {\n"
           "  for (const a of document.getAnimations()) { try { a.finish(); } catch (e) {} }\n"
           "  for (const s of document.querySelectorAll('svg')) { s.setCurrentTime(50); s.pauseAnimations(); "
           "}\n"
           "});\n//]]></script></body></html>";
}

// Chromium's screenshot of the page, decoded.
std::optional<quirevane::test_support::PngPicture> screenshot(const std::filesystem::path& folder,
                                                              const std::string& name, std::string_view svg) {
    // The .xhtml ending makes the browser parse the file as XML. The stream that writes the page
    // is a temporary, so the file is flushed and closed before the browser starts.
    const auto page = folder / (name + ".xhtml");
    const auto shot = folder / (name + ".png");
    { std::ofstream(page, std::ios::binary) << page_of(svg); }
    // getenv gives null when the variable is unset, hence the fallback below.
    const char* path = std::getenv("PATH");
    // Each run gets its own profile folder, and HOME lies in the scratch folder, so two runs share
    // no browser state. The window has the size of the pictures, and with the page's margin at 0
    // the screenshot covers the drawing and nothing beside it.
    const auto run = quirevane::test_support::run_to_end(
        {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--hide-scrollbars", "--user-data-dir=" + (folder / ("profile-" + name)).string(),
         "--window-size=320,200", "--virtual-time-budget=3000", "--screenshot=" + shot.string(),
         "file://" + page.string()},
        {{"PATH", path ? path : "/usr/bin:/bin"}, {"HOME", folder.string()}}, 180);
    std::ifstream in(shot, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that was not written reads as empty bytes. The failure is recorded here with the
    // browser's own messages, and the caller's assertion then stops the test if no picture was
    // decoded.
    if (bytes.empty()) ADD_FAILURE() << name << ": no screenshot\n" << run.standard_error;
    return quirevane::test_support::decode_png(bytes);
}

// The share of pixels whose colour differs by more than a blur of anti-aliasing.
double differing_share(const quirevane::test_support::PngPicture& a,
                       const quirevane::test_support::PngPicture& b) {
    // Pictures of unequal size count as wholly different, which is over any tolerance used here.
    // It also keeps the loop, which indexes b by a's positions, to pictures of the same
    // dimensions.
    if (a.width != b.width || a.height != b.height) return 1;
    std::size_t differing = 0;
    // Four bytes to a pixel: red, green, blue and alpha.
    for (std::size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
        int largest = 0;
        // The largest of the three colour differences decides, and alpha is left out. White
        // against (200, 190, 185) differs by 55, 65 and 70, so the largest is 70 and the pixel
        // counts; a largest difference of exactly 64 does not.
        for (std::size_t channel = 0; channel < 3; ++channel)
            largest = std::max(largest, std::abs(int(a.rgba[i + channel]) - int(b.rgba[i + channel])));
        if (largest > 64) ++differing;
    }
    return double(differing) / double(a.rgba.size() / 4);
}

std::string file_name(const std::string& name) {
    std::string file;
    // Makes a name fit for both a path and a file URL: "draw.io labels in switches" becomes
    // "draw-io-labels-in-switches". The cast is needed because isalnum is undefined for negative
    // values, which a plain char can have.
    for (char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return file;
}

TEST(SvgLabelsAndEndStatesInABrowser, SanitisedPicturesRenderAsTheOriginalsOnceTheyHaveRun) {
    quirevane::test_support::ScratchFolder folder;
    for (const BrowserCase& c : browser_cases()) {
        SCOPED_TRACE(c.name);
        const auto sanitised = sanitised_svg(c.svg);
        // An ASSERT ends the whole test, so after a refused picture the remaining cases are not
        // drawn.
        ASSERT_TRUE(sanitised.has_value()) << sanitised.error();
        // The suffixes keep the two pages, screenshots and profiles of a case apart; with equal
        // names the second run would overwrite the first.
        const auto original = screenshot(folder.path(), file_name(c.name) + "-original", c.svg);
        const auto kept = screenshot(folder.path(), file_name(c.name) + "-sanitised", *sanitised);
        ASSERT_TRUE(original && kept);
        // The picture shows something: labels, rows, shapes.
        EXPECT_GT(original->count([](int r, int g, int b, int) { return r + g + b < 600; }), 500);
        // A picture has 320 x 200 = 64,000 pixels, so up to 320 may differ. Two blank pictures
        // would also agree, which is why the count of dark pixels comes first. The sanitised
        // source is printed on failure.
        EXPECT_LE(differing_share(*original, *kept), 0.005) << *sanitised;
    }
}

TEST(SvgLabelsAndEndStatesInABrowser, ABookOfThesePicturesPassesEpubcheck) {
    std::string pictures;
    // The pictures go in as first written, not sanitised, so the conversion has to do that itself.
    for (const BrowserCase& c : browser_cases())
        pictures += "<p><img src=\"data:image/svg+xml;base64," + quirevane::common::encode_base64(c.svg) +
                    "\" alt=\"" + c.name + "\"/></p>";
    testing::ConversionRun run(false);
    const auto output = convert_tabs({{"Diagrams",
                                       "https://example.com/diagrams",
                                       "<p>Diagrams with labels, and cards whose rows fade in, as tools and "
                                       "profile pages write them.</p>" +
                                           pictures,
                                       {}}},
                                     "Diagrams", run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    const auto report = quirevane::test_support::run_epubcheck(output->epub_path);
    // Checked before the counts, since counts from a check that did not run would prove nothing.
    ASSERT_TRUE(report.ran) << report.output;
    // The three counts are added, so a single warning fails the test as an error would.
    EXPECT_EQ(report.fatals + report.errors + report.warnings, 0) << report.output;
    std::string svg;
    std::size_t svg_files = 0;
    // Gathers the text of the book's SVG files into one string, as the labels searched for below
    // may be in any of them.
    for (const auto& [name, content] : testing::book_contents(output->epub_path)) {
        if (!name.ends_with(".svg")) continue;
        svg += content;
        ++svg_files;
    }
    // One SVG file per picture: one that was dropped or stored in another format would lower the
    // count.
    EXPECT_EQ(svg_files, browser_cases().size());
    // These texts come from the labels themselves, not from the draw.io fallbacks, which read
    // "Lamp..." and "[Not supported by viewer]". The bold tag in the third shows that markup
    // inside a label is kept along with its words.
    for (std::string_view label :
         {"Lamp broken?", "Lamp plugged in?", "<b>Plug</b> in lamp", "Total Commits:"})
        EXPECT_THAT(svg, HasSubstr(label));
}

}  // namespace
}  // namespace converter_core
