// A drawing holds only SVG: HTML elements a page's script left inside an inline drawing, or
// elements of another namespace in a picture, leave the SVG elements they hold in their place, on
// every road, and the book passes epubcheck. The XHTML of a <foreignObject> is the exception: it
// stays, sanitised as a chapter's, and a <switch> keeps the branches readers pick.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "book_reader.hpp"
#include "common/base64.hpp"
#include "conversion_run.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/pdf/text_passes.hpp"
#include "engine/svg/sanitiser.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "epub_check.hpp"
#include "page_server.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One inline drawing and what must survive of it. `kept` holds bare ids: expect_only_svg() wraps
// each as id="..." before it looks for it, so an entry such as "kept-rect" names a shape, not
// markup.
struct ForeignCase {
    std::string name;
    std::string inner;  // the drawing's content
    std::vector<std::string> kept;
};

// Drawings as a reader extension leaves them when it replaces a javascript: link by a <span>, or
// as a page's script builds them.
std::vector<ForeignCase> foreign_cases() {
    // The order counts: the fetched-page test takes the last case with back(), because there the
    // shape stands before the span. In the other two the span or div comes first. A new case
    // belongs before the last one, unless its shapes also come before any HTML.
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
    // Joining the files is enough for checks of the kind "somewhere in the book" or "nowhere in
    // the book". It can't tell which picture held an id, nor whether two ids came from the same
    // one, so checks on a single picture need the files one by one.
    std::string svg;
    for (const auto& [name, content] : testing::book_contents(book)) {
        if (name.ends_with(".svg")) svg += content;
    }
    return svg;
}

// The ASSERT lines leave only this function, not the test that called it, so a loop over cases
// goes on to the next case after a failure here. Only `name` and `kept` of the case are read, so a
// caller may leave `inner` empty.
void expect_only_svg(const std::filesystem::path& book, const ForeignCase& c) {
    const auto report = quirevane::test_support::run_epubcheck(book);
    ASSERT_TRUE(report.ran) << report.output;
    // Warnings count as much as errors: the sum is zero only when all three counts are.
    EXPECT_EQ(report.fatals + report.errors + report.warnings, 0) << c.name << "\n" << report.output;
    const std::string svg = book_svg(book);
    // The checks for absent HTML below would pass on an empty text, so the book must first be
    // shown to hold a drawing at all.
    ASSERT_THAT(svg, HasSubstr("<svg")) << c.name;
    for (const std::string& id : c.kept)
        EXPECT_THAT(svg, HasSubstr("id=\"" + id + "\"")) << c.name << "\n" << svg;
    // The opening bracket ties the match to a tag, so the same letters in an id or in text do no
    // harm. "<h:" and "<k:" are the prefixes the pictures of another test declare for XHTML and
    // for a drawing program, and they catch any element written with them.
    for (std::string_view html : {"<span", "<div", "<h:", "<k:"})
        EXPECT_THAT(svg, Not(HasSubstr(html))) << c.name;
}

// There is no xmlns here, since in HTML the parser itself puts an <svg> element into the SVG
// namespace. This text therefore suits a page's body but not a standalone .svg file; the picture
// tests write their own root element with the declaration.
std::string drawing(const std::string& inner) {
    return "<svg width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">" + inner + "</svg>";
}

const std::string words =
    "<p>The harbour wakes early, with gulls, nets and the smell of tar, and the boats go out one by one "
    "while the town is still asleep.</p>";

TEST(SvgForeignElements, ATabsDrawingKeepsItsShapesWithoutTheHtmlInIt) {
    for (const ForeignCase& c : foreign_cases()) {
        // Each case gets a run and a book of its own, so an id found in the book can't come from
        // another case's drawing.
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
    // The copy is needed: foreign_cases() returns a temporary vector that is gone at the end of
    // this statement, and a reference from back() would dangle. The rect of this case comes before
    // the span, so it is already inside the drawing when the HTML parser meets the span and closes
    // the <svg>. In the other cases the parser would close the drawing before it reached a shape.
    const ForeignCase c = foreign_cases().back();
    quirevane::test_support::PageServer server;
    server.page("/page",
                "<!DOCTYPE html><html><head><title>Drawing</title></head><body><article><h1>Drawing</h1>" +
                    words + words + "<p>" + drawing(c.inner) + " Drawn.</p></article></body></html>");
    testing::ConversionRun run(false);
    const auto output = convert_urls({server.url("/page")}, "Foreign", nullptr, run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    // The conversion as a whole can return a value while a single address has its own result, so
    // the page's success is checked separately.
    ASSERT_TRUE(output->url_results.at(0).success);
    expect_only_svg(output->epub_path, c);
}

// First the sanitiser alone, on text, then whole books made from two of the same pictures. The
// first part pins the exact markup, the second shows that the result also passes epubcheck.
TEST(SvgForeignElements, APicturesElementsOfOtherNamespacesLeaveTheirShapes) {
    // Both prefixes are declared on the root, so they stay in scope when a foreign element goes.
    // Elements that carry the declarations themselves are the subject of the declaring cases
    // further down.
    const std::string open =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:h=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:k=\"urn:drawing-program\" width=\"20\" height=\"20\">";
    struct Case {
        std::string name;
        std::string svg;
        std::string kept;
    };
    // `kept` is a run of markup, not an id. In the second case it shows several things at once:
    // the div and the <h:b> nested in it both go, the loose word "text" goes, and the circle and
    // the path end up next to each other in the <g>, in their old order. In the last case the
    // script must go with its content although the span around it is only unwrapped. The server
    // part below picks cases by index, so the first two must keep their places.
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
         open + "<h:span><script>run()</script><rect id=\"r\" width=\"4\" height=\"4\"/></h:span></svg>",
         "<rect id=\"r\" width=\"4\" height=\"4\"/>"},
    };
    for (const Case& c : cases) {
        const auto sanitised = sanitised_svg(c.svg);
        ASSERT_TRUE(sanitised.has_value()) << c.name;
        EXPECT_THAT(*sanitised, HasSubstr(c.kept)) << c.name << "\n" << *sanitised;
        // The whole list is tried on every case, so none of these words may occur in a shape that
        // should stay. "text<" finds the loose word only where a tag follows it directly, as in
        // the second case.
        for (std::string_view gone : {"span", "div", "layer", "script", "text<"})
            EXPECT_THAT(*sanitised, Not(HasSubstr(gone))) << c.name << "\n" << *sanitised;
    }

    // The same from a fetched page, as a file and as a data URL.
    quirevane::test_support::PageServer server;
    // The file is the second case, with ids "c" and "p"; the data URL in the page is the first,
    // with id "r". Together they give the three ids expected at the end of this test.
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

// Foreign elements that declare namespaces their children use: the children keep a declaration of
// their own when the element goes, so nothing refers to what was freed with it.
struct DeclaringCase {
    std::string name;
    std::string svg;
    std::vector<std::string> kept;  // ids that stay, in order
};

// The rect "after" closes each picture as a sibling of the element under test. Finding it shows
// that the rest of the drawing outlived the removal and is still read as SVG.
std::vector<DeclaringCase> declaring_cases() {
    const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">";
    const std::string after = "<rect id=\"after\" width=\"2\" height=\"2\"/></svg>";
    std::string many_shapes;
    // Forty shapes use a prefix that only the layer around them declares, so each depends on the
    // declaration of an element that goes. The remainder keeps x between 0 and 19, inside the
    // width of 20: shape 39 gets x="19". The case checks the first and the last of them, s0 and
    // s39.
    for (int i = 0; i < 40; ++i)
        many_shapes += fmt::format("<s:rect id=\"s{}\" x=\"{}\" width=\"1\" height=\"1\"/>", i, i % 20);
    // In the first case the names <g> and <rect> look like SVG, but the default namespace puts
    // both in urn:x: the namespace decides, not the name. In the last case it is an attribute,
    // l:href, that needs the prefix declared on the layer, while the <use> element itself is in
    // the SVG namespace.
    return {
        {"a group in a default namespace of its own",
         open + "<g xmlns=\"urn:x\"><rect/></g>" + after,
         {"after"}},
        {"prefixed SVG declared on a drawing program's layer",
         open + "<k:layer xmlns:k=\"urn:k\" xmlns:s=\"http://www.w3.org/2000/svg\">" + many_shapes +
             "</k:layer>" + after,
         {"s0", "s39", "after"}},
        {"Creative Commons metadata",
         open +
             "<metadata><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
             "xmlns:cc=\"http://creativecommons.org/ns#\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
             "<cc:Work rdf:about=\"\"><dc:format>image/svg+xml</dc:format><dc:type "
             "rdf:resource=\"http://purl.org/dc/dcmitype/StillImage\"/></cc:Work></rdf:RDF></metadata>" +
             after,
         {"after"}},
        {"an XHTML paragraph in a description",
         open + "<desc><p xmlns=\"http://www.w3.org/1999/xhtml\">A <b>bold</b> <i>word</i></p></desc>" +
             after,
         {"after"}},
        {"a link prefix declared on the foreign element",
         open +
             "<defs><rect id=\"shape\" width=\"3\" height=\"3\"/></defs><k:layer xmlns:k=\"urn:k\" "
             "xmlns:l=\"http://www.w3.org/1999/xlink\"><use id=\"used\" l:href=\"#shape\"/></k:layer>" +
             after,
         {"shape", "used", "after"}},
    };
}

// Looks in one picture for the ids in the order of `kept`. Each search starts where the last id
// was found, so an id that stands earlier in the text than its predecessor counts as missing. The
// closing quote in the pattern keeps "s3" from matching "s39".
void expect_declaring_case_kept(const std::string& svg, const DeclaringCase& c) {
    std::size_t at = 0;
    for (const std::string& id : c.kept) {
        at = svg.find("id=\"" + id + "\"", at);
        EXPECT_NE(at, std::string::npos) << c.name << ": " << id << "\n" << svg;
        // One missing id ends the check, as `at` no longer marks a place from which the next
        // search could start.
        if (at == std::string::npos) return;
    }
    // "<p" stands for the XHTML paragraph but would match "<path" as well, so a declaring case
    // must not contain a path. "rdf:", "cc:" and "dc:" match the prefix wherever it is used, on
    // elements and on attributes.
    for (std::string_view gone : {"<p", "<b>", "rdf:", "cc:", "dc:", "layer"})
        EXPECT_THAT(svg, Not(HasSubstr(gone))) << c.name << "\n" << svg;
}

TEST(SvgForeignElements, ChildrenOfAnElementThatDeclaresNamespacesKeepThem) {
    for (const DeclaringCase& c : declaring_cases()) {
        const auto sanitised = sanitised_svg(c.svg);
        ASSERT_TRUE(sanitised.has_value()) << c.name << ": " << sanitised.error();
        expect_declaring_case_kept(*sanitised, c);
        // What is written parses again to the same picture.
        const auto again = sanitised_svg(*sanitised);
        // The second pass must change nothing. That fails if the first pass writes text that no
        // longer parses, or if each pass adds or drops a declaration.
        ASSERT_TRUE(again.has_value()) << c.name << ": " << again.error();
        EXPECT_EQ(*again, *sanitised) << c.name;
    }
}

// The same pictures go into three books: one from tabs, one from a fetched page and one from
// scanned pages. The books are checked together at the end, so the run objects are declared in the
// test's own scope and outlive every check.
TEST(SvgForeignElements, PicturesWithDeclaringForeignElementsKeepTheirShapesOnEveryRoad) {
    const auto cases = declaring_cases();
    const auto base64_url = [](const std::string& svg) {
        return "data:image/svg+xml;base64," + quirevane::common::encode_base64(svg);
    };
    // The tabs road: uploaded bytes and a data URL.
    std::vector<TabInfo> tabs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::vector<std::uint8_t> bytes(cases[i].svg.begin(), cases[i].svg.end());
        // One tab per case, holding the picture twice: once as bytes with a media type, once as a
        // data URL without either. The address in each resource repeats the src of its <img>. All
        // tabs use the same two addresses for different pictures, so a resource has to count for
        // its own tab only.
        tabs.push_back(
            {cases[i].name,
             fmt::format("https://example.com/{}", i),
             words + "<p><img src=\"https://img.example/up.svg\" alt=\"uploaded\"><img "
                     "src=\"https://img.example/data.svg\" alt=\"data\"></p>",
             {{"https://img.example/up.svg", std::nullopt, bytes, "image/svg+xml"},
              {"https://img.example/data.svg", base64_url(cases[i].svg), std::nullopt, std::nullopt}}});
    }
    testing::ConversionRun tabs_run(false);
    const auto tabs_book = convert_tabs(tabs, "Declaring", tabs_run.config);
    ASSERT_TRUE(tabs_book.has_value()) << display_converter_error(tabs_book.error());

    // The URL road: fetched files and data URLs.
    quirevane::test_support::PageServer server;
    std::string pictures;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Here all pictures sit on a single page, two for each case, and every file has its own
        // path by index.
        server.page(fmt::format("/p/{}.svg", i), cases[i].svg, "image/svg+xml");
        pictures += fmt::format("<p><img src=\"/p/{}.svg\" alt=\"fetched\"><img src=\"{}\" alt=\"data\"></p>",
                                i, base64_url(cases[i].svg));
    }
    server.page("/page",
                "<!DOCTYPE html><html><head><title>Declaring</title></head><body><article>"
                "<h1>Declaring</h1>" +
                    words + words + pictures + "</article></body></html>");
    testing::ConversionRun url_run(false);
    const auto url_book = convert_urls({server.url("/page")}, "Declaring", nullptr, url_run.config);
    ASSERT_TRUE(url_book.has_value()) << display_converter_error(url_book.error());
    ASSERT_TRUE(url_book->url_results.at(0).success);

    // The PDF road: OCR pictures.
    pdf::OcrPageInput page{0, "# Declaring\n\nPictures of the scanned pages.", {}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The link target and the name stored with the picture are the same text, "p0" for the
        // first case, which is what joins the two. The picture is given as bare base64, not as a
        // data URL as on the other roads.
        page.markdown += fmt::format("\n\n![picture {}](p{})", i, i);
        page.images.push_back({fmt::format("p{}", i), quirevane::common::encode_base64(cases[i].svg)});
    }
    testing::ConversionRun pdf_run(false);
    const auto work = pdf_run.scratch.path() / "work";
    const auto passes = pdf::run_pdf_text_passes({page}, work, {});
    ASSERT_TRUE(passes.has_value()) << passes.error().detail;
    // A std::ofstream creates no folders, so `work` must exist by now. The stream is a temporary,
    // closed at the end of its statement, and the whole text is therefore on disk before the
    // conversion reads the file.
    const auto content = work / "content.md";
    { std::ofstream(content, std::ios::binary) << passes->markdown; }
    const auto pdf_book =
        convert_markdown_file_to_epub(content, "Declaring", "declaring.epub", true, pdf_run.config);
    ASSERT_TRUE(pdf_book.has_value()) << display_converter_error(pdf_book.error());

    // The tabs and URL results carry the path in `epub_path`, while the Markdown conversion
    // returns the path itself. An epubcheck that did not run ends the whole test here, unlike in
    // expect_only_svg().
    for (const auto& book : {tabs_book->epub_path, url_book->epub_path, *pdf_book}) {
        const auto report = quirevane::test_support::run_epubcheck(book);
        ASSERT_TRUE(report.ran) << report.output;
        EXPECT_EQ(report.fatals + report.errors + report.warnings, 0) << book << "\n" << report.output;
        // The pictures stay separate texts, unlike in book_svg(), because the order of a case's
        // ids means something only within one picture.
        std::vector<std::string> svgs;
        for (const auto& [name, text] : testing::book_contents(book)) {
            if (name.ends_with(".svg")) svgs.push_back(text);
        }
        for (const DeclaringCase& c : cases) {
            const auto holds_case = std::count_if(svgs.begin(), svgs.end(), [&](const std::string& svg) {
                return svg.find("id=\"" + c.kept.front() + "\"") != std::string::npos;
            });
            EXPECT_GE(holds_case, 1) << book << ": " << c.name;
        }
        for (const std::string& svg : svgs) {
            const auto match = std::find_if(cases.begin(), cases.end(), [&](const DeclaringCase& c) {
                return svg.find("id=\"" + c.kept.front() + "\"") != std::string::npos;
            });
            if (match != cases.end()) expect_declaring_case_kept(svg, *match);
        }
    }
}

// Both lists hold literal pieces of the written output, so spacing, quotes and attribute order
// count. A change in how the sanitiser writes its result can break a case even if the picture
// means the same.
struct KeptCase {
    std::string name;
    std::string inner;              // the picture's content
    std::vector<std::string> kept;  // the sanitised picture holds each of these
    std::vector<std::string> gone;  // and none of these
};

// The attribute has no space at either end, so the text around it must supply them, as in "<div "
// before it. Expected pieces use it too, which pins the declaration to the place right after the
// element's name.
const std::string xhtml = "xmlns=\"http://www.w3.org/1999/xhtml\"";

std::vector<KeptCase> foreign_object_cases() {
    // A picture carried in the address itself needs nothing from outside the book, so the <img>
    // that holds it stays while the one with an https address goes.
    const std::string one_pixel =
        "data:image/"
        "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
        "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    // Some rewrites here are more than removals. A <p> may not stand in a <span>, so the label's
    // span becomes a <div> with "display: inline; " that still flows as a span did. A <font>
    // becomes a span with a style, where size="+1" turns into "font-size: large". A link to the
    // outside loses its href but keeps its words. XML names are case-sensitive, so <ForeignObject>
    // is just an unknown element: its words go and only the rect beside it stays.
    return {
        {"a mermaid label",
         "<foreignObject width=\"90\" height=\"24\"><div " + xhtml +
             " style=\"display: table-cell; white-space: nowrap;\"><span "
             "class=\"nodeLabel\"><p>Start</p></span>"
             "</div></foreignObject>",
         {"<foreignObject width=\"90\" height=\"24\"><div " + xhtml, "white-space: nowrap;",
          "<div class=\"nodeLabel\" style=\"display: inline; \"><p>Start</p></div>"},
         {"<span"}},
        {"what runs",
         "<foreignObject width=\"9\" height=\"9\"><div " + xhtml +
             " onclick=\"steal()\"><script>steal()</script><a href=\"javascript:steal()\">a</a><iframe "
             "src=\"https://x.test/\"></iframe><object data=\"x.swf\"></object></div></foreignObject>",
         {">a</a>"},
         {"steal", "script", "iframe", "object", "x.test", "x.swf"}},
        {"outside references",
         "<foreignObject width=\"9\" height=\"9\"><div " + xhtml +
             " style=\"background:url(https://x.test/b.png)\"><img src=\"https://x.test/i.png\" "
             "alt=\"i\"/><img src=\"" +
             one_pixel +
             "\" alt=\"kept\"/><a href=\"https://x.test/page\">link</a><video "
             "src=\"https://x.test/v.mp4\"></video><link rel=\"stylesheet\" "
             "href=\"https://x.test/s.css\"/><style>"
             "@import url(https://x.test/s.css);</style><span "
             "style=\"color:red\">words</span></div></foreignObject>",
         {"alt=\"kept\"", "<a>link</a>", "<span style=\"color:red\">words</span>"},
         {"x.test", "<video", "<link", "<style"}},
        {"effects only readers paint",
         "<foreignObject width=\"9\" height=\"9\"><div " + xhtml +
             " style=\"color:blue;filter:blur(90px);box-shadow:0 0 9px red;-webkit-text-shadow:1px 1px red;"
             "animation:a 1s infinite;backdrop-filter:blur(3px)\">x</div></foreignObject>",
         {"style=\"color:blue;\">x</div>"},
         {"blur", "shadow", "animation"}},
        {"empty elements and breaks",
         "<foreignObject width=\"9\" height=\"9\"><div " + xhtml +
             "><span class=\"icon\"/>one<br/>two<font color=\"red\" face=\"Verdana\" size=\"+1\">three</font>"
             "</div></foreignObject>",
         {"<span class=\"icon\"/>one<br/>two<span style=\"color: red; font-family: Verdana; font-size: "
          "large; \">three</span>"},
         {"<font", "<br/><br/>"}},
        {"a drawing inside the label",
         "<foreignObject width=\"9\" height=\"9\"><div " + xhtml +
             "><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" "
             "height=\"4\"><script>steal()</script><rect "
             "onload=\"steal()\" width=\"4\" height=\"4\" inkscape:label=\"x\" "
             "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"/></svg></div></foreignObject>",
         {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" "
          "height=\"4\"/></svg>"},
         {"steal", "inkscape"}},
        {"a foreignObject spelt in another case",
         "<ForeignObject><div " + xhtml + ">words</div></ForeignObject><rect width=\"2\" height=\"2\"/>",
         {"<rect"},
         {"words", "ForeignObject"}},
    };
}

std::vector<KeptCase> condition_cases() {
    // The condition counts as met: the foreignObject is picked, the text after it goes, and the
    // attribute itself is not written out, as the expected piece shows.
    const std::string feature = "requiredFeatures=\"http://www.w3.org/TR/SVG11/feature#Extensibility\"";
    // A reader draws the first child of a <switch> whose conditions hold. A language depends on
    // the reader, so those branches stay up to the first child without a condition: "Hello" ends
    // the list and "never" can't be reached. An empty requiredExtensions is never met, so that
    // rect goes even outside a switch. The layer in the last case goes with its content;
    // unwrapped, its text would come first and be drawn instead of the title.
    return {
        {"draw.io's switch",
         "<switch><foreignObject " + feature + " width=\"9\" height=\"9\"><div " + xhtml +
             ">Lamp plugged in?</div></foreignObject><text x=\"1\" y=\"9\">Lamp...</text></switch>",
         {"<switch><foreignObject width=\"9\" height=\"9\"><div " + xhtml +
          ">Lamp plugged in?</div>"
          "</foreignObject></switch>"},
         {"Lamp...", "requiredFeatures"}},
        {"an extension readers do not hold",
         "<switch><foreignObject requiredExtensions=\"http://example.test/x\"><div " + xhtml +
             ">skipped</div></foreignObject><g "
             "requiredExtensions=\"http://www.w3.org/1999/xhtml\"><text>picked"
             "</text></g><text>fallback</text></switch><rect requiredExtensions=\"\" width=\"2\" "
             "height=\"2\"/>",
         {"<switch><g><text>picked</text></g></switch>"},
         {"skipped", "fallback", "requiredExtensions", "<rect"}},
        {"branches by language",
         "<switch><text systemLanguage=\"fr\">Bonjour</text><text systemLanguage=\"de\">Hallo</text>"
         "<text>Hello</text><text>never</text></switch>",
         {"<switch><text systemLanguage=\"fr\">Bonjour</text><text systemLanguage=\"de\">Hallo</text>"
          "<text>Hello</text></switch>"},
         {"never"}},
        {"children readers do not pick",
         "<switch><k:layer xmlns:k=\"urn:k\"><text>editor</text></k:layer><title>first</title><text>second"
         "</text></switch>",
         {"<switch><title>first</title></switch>"},
         {"editor", "second"}},
    };
}

TEST(SvgForeignElements, AForeignObjectKeepsItsXhtmlSanitisedAndASwitchTheBranchReadersPick) {
    const std::string open =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" "
        "height=\"20\">";
    std::vector<KeptCase> cases = foreign_object_cases();
    // The loop keeps the returned vector alive until it ends, and the non-const reference lets the
    // cases be moved out of it.
    for (KeptCase& c : condition_cases()) cases.push_back(std::move(c));
    for (const KeptCase& c : cases) {
        const auto sanitised = sanitised_svg(open + c.inner + "</svg>");
        ASSERT_TRUE(sanitised.has_value()) << c.name << ": " << sanitised.error();
        for (const std::string& kept : c.kept) EXPECT_THAT(*sanitised, HasSubstr(kept)) << c.name;
        for (const std::string& gone : c.gone) EXPECT_THAT(*sanitised, Not(HasSubstr(gone))) << c.name;
        const auto again = sanitised_svg(*sanitised);
        ASSERT_TRUE(again.has_value()) << c.name;
        // A second pass over the result must find nothing left to do. A label already turned into
        // an inline <div> must not gain a second style, and a <switch> cut down to its picked
        // branch must still pick that branch without the condition that first chose it.
        EXPECT_EQ(*again, *sanitised) << c.name;
    }
}

}  // namespace
}  // namespace converter_core
