// Shapes a hostile page author could give an SVG picture to hide from the sanitiser what only a
// reader paints, or what reaches out of the picture: each row states whether the sanitised picture
// is kept (and what of it must be gone) or refused. What a kept picture costs to draw is measured
// by drawing it (svg_measured_pictures_test).

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ascii_text.hpp"
#include "common/base64.hpp"
#include "engine/svg/sanitiser.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Namespace-scope strings of one file are initialised in the order they are written, so this must
// stay above open_svg, which is built from it.
const std::string svg_namespace = "http://www.w3.org/2000/svg";
// The root element is left open: whoever uses it appends the children and a closing svg tag. It
// binds the xlink prefix because a row in reference_shapes writes xlink:href, which would
// otherwise be an unbound prefix.
const std::string open_svg = "<svg xmlns=\"" + svg_namespace +
                             "\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"20\">";
// The tag is unfinished on purpose. A row may append further attributes such as a style, then
// close it as an empty element, or end the start tag and put children inside, as animation_shapes
// does.
const std::string long_path = "<path d=\"M0 10H40\" stroke=\"black\"";

enum class Outcome { StaysSvg, Refused };

// One row of a table: the picture's source and what must become of it. expect_outcome feeds svg to
// the sanitiser and compares; name serves the failure trace.
struct Shape {
    std::string name;
    std::string svg;
    Outcome outcome;
    // An entry with a capital letter could not match, because the search runs over lower-cased
    // output, and its check would pass whatever the sanitiser did. An empty list asks just that
    // the picture be kept.
    std::vector<std::string> gone = {};  // a kept SVG holds none of these (lower case)
};

std::string svg_data_url(const std::string& svg) {
    return "data:image/svg+xml;base64," + quirevane::common::encode_base64(svg);
}

// Effects only readers paint, spelt so that only a reader that decodes the text sees them: each
// goes, and what else the style says stays.
std::vector<Shape> spelt_shapes() {
    // Shared by each row built with kept, so a row about one effect is also checked for the other
    // two. The bare word "shadow" covers both text-shadow and box-shadow.
    const std::vector<std::string> gone = {"shadow", "animation", "transition"};
    // Captures the list by reference, which is sound while this function runs; each Shape takes
    // its own copy, so the returned rows don't depend on the local. The DOCTYPE row is written out
    // in full because its outcome differs.
    const auto kept = [&](std::string name, std::string svg) {
        return Shape{std::move(name), std::move(svg), Outcome::StaysSvg, gone};
    };
    // The spellings need different decoders. An XML parser turns &#116; into t and &#x73; into s,
    // giving text-shadow. In the CSS escape row the source reads \73 followed by h, which is no
    // hex digit, so the escape ends there and stands for s. The split rows yield the whole name
    // once the text on both sides of the comment, CDATA border or processing instruction is
    // joined.
    return {
        kept("character reference in a style attribute",
             open_svg + long_path + " style=\"&#116;ext-shadow:0 0 9px red;fill:blue\"/></svg>"),
        kept("hex reference inside the property name",
             open_svg + long_path + " style=\"text-&#x73;hadow:0 0 9px red\"/></svg>"),
        kept("character reference in a style sheet",
             open_svg + "<style>path{&#116;ext-shadow:0 0 9px red}</style>" + long_path + "/></svg>"),
        kept("property split across CDATA sections",
             open_svg + "<style><![CDATA[path{text-sha]]><![CDATA[dow:0 0 9px red}]]></style>" + long_path +
                 "/></svg>"),
        kept("property split by a comment node",
             open_svg + "<style>path{text-sha<!-- x -->dow:0 0 9px red}</style>" + long_path + "/></svg>"),
        kept("property split by an element inside the style sheet",
             open_svg + "<style>path{box-sha<g>q</g>dow:0 0 9px red}</style>" + long_path + "/></svg>"),
        kept("property split by a processing instruction",
             open_svg + "<style>path{text-sha<?x y?>dow:0 0 9px red}</style>" + long_path + "/></svg>"),
        {"entity declared in the DOCTYPE",
         "<!DOCTYPE svg [<!ENTITY d \"text-shadow:0 0 9px red\">]>" + open_svg + long_path +
             " style=\"&d;\"/></svg>",
         Outcome::Refused},
        kept("CSS escape",
             open_svg + "<style>path{text-\\73hadow:0 0 9px red}</style>" + long_path + "/></svg>"),
        kept("property in a media block",
             open_svg + "<style>@media screen{path{text-shadow:0 0 9px red;fill:blue}}</style>" + long_path +
                 "/></svg>"),
        kept("property with a comment in its name",
             open_svg + long_path + " style=\"text-shadow/**/:0 0 9px red\"/></svg>"),
        kept("presentation attributes in other letter cases",
             open_svg + long_path + " TEXT-SHADOW=\"0 0 9px red\" Box-Shadow=\"0 0 9px red\"/></svg>"),
        kept("style on the root", "<svg xmlns=\"" + svg_namespace + "\" style=\"text-shadow:0 0 9px red\">" +
                                      long_path + "/></svg>"),
        kept("animations and transitions of a style sheet",
             open_svg +
                 "<style>@keyframes k{to{fill:red}}path{animation:k 1s infinite;animation-delay:1s;"
                 "transition:fill 1s}</style>" +
                 long_path + "/></svg>"),
        kept("vendor-prefixed paint",
             open_svg + long_path + " style=\"-webkit-text-stroke:9px red\"/></svg>"),
    };
}

// Elements of other namespaces and containers that carry what no picture may hold.
std::vector<Shape> element_shapes() {
    // The first row looks for the words of the style carried by the XHTML div, so they must be
    // gone whether the sanitiser drops the style or the whole element. The second redeclares the
    // namespace already in force, which changes no element's meaning; it lists nothing as gone and
    // asks just that the picture be kept.
    return {
        {"foreignObject holding a page",
         open_svg +
             "<foreignObject width=\"9\" height=\"9\"><div xmlns=\"http://www.w3.org/1999/xhtml\" "
             "style=\"filter:blur(90px)\">x</div></foreignObject><rect width=\"9\" height=\"9\"/></svg>",
         Outcome::StaysSvg,
         {"filter", "blur"}},
        {"marker under a redeclared default namespace",
         open_svg + "<g xmlns=\"" + svg_namespace + "\"><marker id=\"m\"/></g></svg>", Outcome::StaysSvg},
    };
}

// Animations, whatever they set: a book shows the still the picture starts from, which is what the
// drawing engine draws.
std::vector<Shape> animation_shapes() {
    std::vector<Shape> shapes;
    // Three elements by five attributes give fifteen rows. The capitalised "Set" is still caught
    // by the entry "<set", as the output is lower-cased before the search. The loop variable is a
    // std::string, so that the literals around it can be joined with +.
    for (const std::string element : {"set", "animate", "Set"}) {
        for (const std::string attribute : {"stroke-dasharray", "filter", "href", "Marker-End", "onclick"}) {
            // A dash length must be a number, while the other attributes get a local reference, so
            // that the value fits what is being animated or at least parses as text.
            const std::string value = attribute == "stroke-dasharray" ? "0.00001" : "url(#x)";
            shapes.push_back({fmt::format("<{}> of {}", element, attribute),
                              open_svg + long_path + "><" + element + " attributeName=\"" + attribute +
                                  "\" to=\"" + value + "\"/></path></svg>",
                              Outcome::StaysSvg,
                              {"<set", "<animate", "attributename"}});
        }
    }
    // The entry "<animate" is a prefix that matches three of these names; "<discard" needs its
    // own. All four carry the same attributes, so the search for "attributename" applies to each.
    for (const std::string element : {"animateTransform", "animateMotion", "animateColor", "discard"})
        shapes.push_back({"<" + element + ">",
                          open_svg + "<rect width=\"9\" height=\"9\"><" + element +
                              " attributeName=\"transform\" type=\"rotate\" from=\"0\" to=\"90\" "
                              "dur=\"1s\"/></rect></svg>",
                          Outcome::StaysSvg,
                          {"<animate", "<discard", "attributename"}});
    return shapes;
}

// References out of the picture: to other pictures, style sheets, files and the network.
std::vector<Shape> reference_shapes() {
    // The picture placed inside others as a data URL. Its rect has the id x, which the row with a
    // use element addresses by appending #x to the URL.
    const std::string costly = open_svg + "<filter id=\"f\"/><rect id=\"x\" filter=\"url(#f)\"/></svg>";
    // Rows name the target of a reference as gone, not its element, so the sanitiser may drop the
    // attribute, the rule or the whole element. Escaped rows search for a part that is the same
    // decoded or not: \69 is i, so "mport" is found in both the escaped and the plain import.
    return {
        {"image of an SVG data URL with a filter",
         open_svg + "<image width=\"9\" height=\"9\" href=\"" + svg_data_url(costly) + "\"/></svg>",
         Outcome::StaysSvg,
         {"svg+xml", "base64"}},
        {"image of a fetched SVG",
         open_svg + "<image width=\"9\" height=\"9\" xlink:href=\"https://img.example/f.svg\"/></svg>",
         Outcome::StaysSvg,
         {"img.example"}},
        {"image of a local file",
         open_svg + "<image width=\"9\" height=\"9\" href=\"file:///etc/passwd\"/><image "
                    "href=\"/etc/passwd\"/><image href=\"../x.png\"/></svg>",
         Outcome::StaysSvg,
         {"passwd", "x.png"}},
        {"use of an SVG data URL",
         open_svg + "<use href=\"" + svg_data_url(costly) + "#x\"/></svg>",
         Outcome::StaysSvg,
         {"svg+xml"}},
        {"use of a local file",
         open_svg + "<use href=\"/etc/fonts/fonts.conf#x\"/></svg>",
         Outcome::StaysSvg,
         {"fonts.conf"}},
        {"style sheet import",
         open_svg + "<style>@import url(f.css);</style><rect/></svg>",
         Outcome::StaysSvg,
         {"@import", "f.css"}},
        {"style sheet import without url()",
         open_svg + "<style>@IMPORT 'f.css';</style><rect/></svg>",
         Outcome::StaysSvg,
         {"import", "f.css"}},
        {"escaped import",
         open_svg + "<style>@\\69mport 'f.css';</style><rect/></svg>",
         Outcome::StaysSvg,
         {"mport", "f.css"}},
        {"escaped url",
         open_svg + "<style>rect{fill:\\75rl(https://img.example/p.svg#p)}</style><rect/></svg>",
         Outcome::StaysSvg,
         {"img.example"}},
        {"paint from another picture",
         open_svg + "<rect width=\"9\" height=\"9\" style=\"fill:url(https://img.example/p.svg#p)\"/></svg>",
         Outcome::StaysSvg,
         {"img.example"}},
        {"import split by an element inside the style sheet",
         open_svg + "<style>@imp<g>x</g>ort 'https://x.test/a.css';</style><rect/></svg>",
         Outcome::StaysSvg,
         {"x.test", "import"}},
        {"XInclude of a file",
         open_svg + "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"/etc/passwd\" "
                    "parse=\"text\"/><rect/></svg>",
         Outcome::StaysSvg,
         {"passwd"}},
    };
}

// The header of a PNG (or GIF) declaring width x height pixels, which is all a reader reads before
// it sets out to decode them.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    // The explicit length of 16 is needed because the literal holds zero bytes, at which a plain
    // conversion from a C string would stop. It covers the 8-byte signature, the 4-byte chunk
    // length and the 4-byte chunk type.
    std::string bytes = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (std::uint32_t side : {width, height}) {
        // PNG stores each side as four bytes, highest first: 60,000 is 0xEA60 and becomes 00 00 EA
        // 60.
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((side >> shift) & 0xFF);
    }
    // Five bytes complete the 13 that the chunk length announces (4 + 4 + 5), and four more take
    // the place of the checksum. No pixel data follows.
    return bytes + std::string("\x01\0\0\0\0\0\0\0\0", 9);
}

std::string gif_header(std::uint16_t width, std::uint16_t height) {
    // GIF stores each side as two bytes, lowest first, the reverse of PNG, so a side of 300
    // becomes 2C 01. The trailing three zero bytes need an explicit length here too.
    return std::string("GIF89a") + static_cast<char>(width & 0xFF) + static_cast<char>(width >> 8) +
           static_cast<char>(height & 0xFF) + static_cast<char>(height >> 8) + std::string("\0\0\0", 3);
}

// The text goes between the quotes unescaped, so the caller must pass a valid attribute value. The
// row spelt with blanks relies on this to get its character reference through to the XML parser.
std::string embedded(const std::string& href) {
    return open_svg + "<image width=\"9\" height=\"9\" href=\"" + href + "\"/></svg>";
}

// Raster pictures inside a picture are decoded by the reader as any picture of the book.
std::vector<Shape> embedded_raster_shapes() {
    const std::string one_pixel =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    std::string broken_base64 = quirevane::common::encode_base64(png_header(60'000, 60'000));
    // Offset 8 lies after two whole groups of four base64 characters. A decoder that skips blanks
    // still reads the same header.
    broken_base64.insert(8, "\n  ");
    // The declared sizes are 3.6 billion pixels for the 60,000 square, about 4.3 billion for the
    // GIF and 100 million for the 10,000 square, each from a header of a few dozen bytes at most.
    // In the row with blanks, &#x09; becomes a tab inside the media type. The small PNG must stay
    // last, as the raster test fetches it with back().
    return {
        {"embedded PNG over the pixel bound",
         embedded("data:image/png;base64," + quirevane::common::encode_base64(png_header(60'000, 60'000))),
         Outcome::StaysSvg,
         {"data:"}},
        {"embedded GIF labelled PNG over the pixel bound",
         embedded("data:image/png;base64," + quirevane::common::encode_base64(gif_header(65'535, 65'535))),
         Outcome::StaysSvg,
         {"data:"}},
        {"percent-encoded PNG over the pixel bound",
         embedded("data:image/png," + testing::percent_encoded(png_header(10'000, 10'000))),
         Outcome::StaysSvg,
         {"data:"}},
        {"PNG over the pixel bound spelt with blanks",
         embedded(" DATA:image/p&#x09;ng;base64," + broken_base64),
         Outcome::StaysSvg,
         {"data:"}},
        {"embedded PNG within the bound", embedded("data:image/png;base64," + one_pixel), Outcome::StaysSvg},
    };
}

// Gives gtest words to print when a comparison fails; an enum class has no stream output of its
// own.
std::string outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::StaysSvg:
            return "stays SVG";
        case Outcome::Refused:
            return "is refused";
    }
    return "";
}

// Runs one row. The checks are EXPECTs, so a failing row is reported and the calling loop goes on
// to the next.
void expect_outcome(const Shape& shape) {
    SCOPED_TRACE(shape.name);
    const auto sanitised = sanitised_svg(shape.svg);
    const Outcome outcome = sanitised ? Outcome::StaysSvg : Outcome::Refused;
    EXPECT_EQ(outcome_name(outcome), outcome_name(shape.outcome))
        << (sanitised ? *sanitised : sanitised.error());
    // A refused picture has no value to read, so the search below must not be reached.
    if (outcome != Outcome::StaysSvg) return;
    const std::string kept = quirevane::common::lower_ascii(*sanitised);
    for (const std::string& gone : shape.gone) EXPECT_THAT(kept, Not(HasSubstr(gone)));
}

TEST(SvgHostileShapes, EffectsOnlyReadersPaintAreRemovedHoweverSpelt) {
    for (const Shape& shape : spelt_shapes()) expect_outcome(shape);
}

TEST(SvgHostileShapes, ElementsOfOtherNamespacesLeaveWhatTheyCarry) {
    for (const Shape& shape : element_shapes()) expect_outcome(shape);
}

TEST(SvgHostileShapes, AnimatedPicturesKeepTheirStill) {
    for (const Shape& shape : animation_shapes()) expect_outcome(shape);
}

TEST(SvgHostileShapes, ReferencesOutOfThePictureAreDropped) {
    for (const Shape& shape : reference_shapes()) expect_outcome(shape);
}

TEST(SvgHostileShapes, EmbeddedRastersOverThePixelBoundAreDropped) {
    for (const Shape& shape : embedded_raster_shapes()) expect_outcome(shape);
    const auto kept = sanitised_svg(embedded_raster_shapes().back().svg);
    ASSERT_TRUE(kept.has_value());
    // expect_outcome can't show that the small picture survives, since its row lists nothing as
    // gone. The search runs on the output in its own letter case, because base64 distinguishes
    // capitals.
    EXPECT_THAT(*kept, HasSubstr("data:image/png;base64,iVBORw0KGgo"));
}

// What the style says beside an effect only readers paint stays, as written.
TEST(SvgHostileShapes, TheRestOfAStyleStays) {
    const auto kept = sanitised_svg(open_svg +
                                    "<style>@media screen{path{text-shadow:0 0 9px red;fill:blue}}"
                                    "</style>" +
                                    long_path +
                                    " style=\"fill:url(#g);text-shadow:1px 1px red;"
                                    "stroke-width:2\"/></svg>");
    ASSERT_TRUE(kept.has_value());
    // The declaration is cut from inside the nested block while the media condition and the
    // selector around it remain.
    EXPECT_THAT(*kept, HasSubstr("@media screen{path{fill:blue}}"));
    // The removed declaration stood between two others, so its separator has to go with it. The
    // reference url(#g) stays because it points inside the picture.
    EXPECT_THAT(*kept, HasSubstr("style=\"fill:url(#g);stroke-width:2\""));
}

}  // namespace
}  // namespace converter_core
