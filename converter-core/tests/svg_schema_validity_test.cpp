// What the sanitiser does to a picture the book's SVG schema would refuse, case by case: what
// paints nothing goes, a presentation attribute an element may not carry moves into its style or
// goes, roles, ids, references, names' case and dash patterns of pathLength. The browser and
// epubcheck judge the same cases whole in svg_browser_oracle_test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/svg/sanitiser.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The strings are compared as exact substrings of the serialised result, so attribute order and
// spacing in them matter. Either list may be empty, and its loop then checks nothing.
struct SchemaCase {
    const char* name;
    const char* content;  // inside <svg>
    std::vector<const char*> kept;
    std::vector<const char*> gone;
};

// The extra root attributes are pasted directly after the height, so a caller has to start them
// with a blank. The root always has a size of 10 by 10.
std::string picture(const char* content, const char* root_attributes = "") {
    return std::string(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"10\" height=\"10\"") +
           root_attributes + ">" + content + "</svg>";
}

// Every case must be accepted: what the schema would refuse is mended or removed, never a reason
// to refuse the picture.
TEST(SvgSchemaValidity, MendsWhatTheSchemaRefusesAsReadersShowIt) {
    // The raw strings use a named delimiter because values such as url(#g) put a closing
    // parenthesis right before a quote, which would end a plain raw string. The dash case scales
    // by real length over pathLength: a circle of radius 45 is 282.743 round, so with pathLength
    // 100 a dash of 65 becomes 183.783, and a line of length 30 with pathLength 3 turns 1 into 10.
    // The path keeps its pathLength and pattern. Attributes moved into a style come out in the
    // reverse of their written order.
    const std::vector<SchemaCase> cases = {
        {"a path without d goes with the uses that show it",
         R"svg(<defs><path id="g20" transform="scale(0.1)"/><path id="g54" d="M0 0h5"/></defs><use xlink:href="#g20" x="3"/><use xlink:href="#g54"/>)svg",
         {R"svg(<use xlink:href="#g54"/>)svg", R"svg(id="g54")svg"},
         {"g20"}},
        {"a rect without a size goes",
         R"svg(<rect/><rect style="width:3px;height:2px"/>)svg",
         {R"svg(<rect style="width:3px;height:2px" height="2px" width="3px"/>)svg"},
         {"<rect/>"}},
        {"a rect a style sheet may size stays, at a size the sheet's rule overrides",
         R"svg(<style>.box{width:4px;height:4px}</style><rect class="box"/>)svg",
         {R"svg(<rect class="box" height="0" width="0"/>)svg"},
         {}},
        {"a presentation attribute of text or viewports on a shape becomes its style",
         R"svg(<path d="M0 0h5" overflow="visible" font-size="12" white-space="normal" writing-mode="horizontal-tb" paint-order="stroke"/>)svg",
         {R"svg(style="paint-order:stroke;writing-mode:horizontal-tb;white-space:normal;font-size:12;overflow:visible")svg"},
         {R"svg(overflow="visible")svg"}},
        {"one a style sheet names goes where it does not paint, and stays where it does",
         R"svg(<style>path{font-size:3px;paint-order:normal}</style><path d="M0 0h5" font-size="12"/><g paint-order="stroke"><path d="M0 0h5"/></g>)svg",
         {R"svg(<g style="paint-order:stroke">)svg", R"svg(<path d="M0 0h5"/>)svg"},
         {R"svg(font-size="12")svg", "font-size:12"}},
        {"what a path's shape is not goes from a path",
         R"svg(<path d="M0 0h5" cx="1" cy="2" r="3"/><circle cx="1" cy="2" r="3"/>)svg",
         {R"svg(<path d="M0 0h5"/>)svg", R"svg(<circle cx="1" cy="2" r="3"/>)svg"},
         {}},
        {"a transform on a gradient is its own",
         R"svg(<linearGradient id="l" transform="rotate(45)"><stop offset="0"/><stop stop-color="red"/></linearGradient>)svg",
         {R"svg(gradientTransform="rotate(45)")svg", R"svg(<stop stop-color="red" offset="0"/>)svg"},
         {R"svg( transform=)svg"}},
        {"ids become valid and unique, and references follow the renamed",
         R"svg(<style>#a\:b{fill:red}</style><linearGradient id="a:b"/><rect id="dup" width="1" height="1" fill="url(#a:b)" aria-labelledby="a:b"/><rect id="dup" width="1" height="1"/><use href="#a:b"/>)svg",
         {R"svg(<linearGradient id="a-b"/>)svg", R"svg(fill="url(#a-b)" aria-labelledby="a-b")svg",
          R"svg(id="dup-2")svg", R"svg(<use href="#a-b"/>)svg", "#a-b{fill:red}"},
         {"a:b"}},
        {"names take the schema's case",
         R"svg(<lineargradient id="g"/><rect width="1" height="1" fill="url(#g)"/>)svg",
         {"<linearGradient id=\"g\"/>"},
         {"lineargradient"}},
        {"a link to a fragment the picture does not hold goes",
         R"svg(<a xlink:href="#outerAnchor"><circle r="2"/></a><a xlink:href="#c"><circle id="c" r="1"/></a>)svg",
         {R"svg(<g><circle r="2"/></g>)svg", R"svg(<a xlink:href="#c"><title>#c</title>)svg"},
         {"outerAnchor"}},
        {"a shape's dash pattern in shares of pathLength is scaled to its length",
         R"svg(<circle r="45" pathLength="100" stroke-dasharray="65 100"/><line x2="30" pathLength="3" style="stroke-dasharray:1 1;stroke-dashoffset:1"/><path d="M0 0h9" pathLength="3" stroke-dasharray="1"/>)svg",
         {R"svg(<circle r="45" stroke-dasharray="183.783 282.743"/>)svg",
          R"svg(style="stroke-dasharray:10 10;stroke-dashoffset:10")svg",
          R"svg(<path d="M0 0h9" pathLength="3" stroke-dasharray="1"/>)svg"},
         {}},
        {"an embedded image/jpg raster is kept as JPEG",
         R"svg(<image width="1" height="1" href="data:image/jpg;base64,/9j/4AAQ"/>)svg",
         {R"svg(href="data:image/jpeg;base64,/9j/4AAQ")svg"},
         {}},
    };
    for (const SchemaCase& c : cases) {
        const auto sanitised = sanitised_svg(picture(c.content));
        // Stops before the result is dereferenced and prints the sanitiser's reason.
        ASSERT_TRUE(sanitised.has_value()) << c.name << ": " << sanitised.error();
        for (const char* kept : c.kept) EXPECT_THAT(*sanitised, HasSubstr(kept)) << c.name;
        // The search covers the entire output, so a removed id must also be gone from references:
        // g20 may remain neither on the path nor in the use that pointed to it.
        for (const char* gone : c.gone) EXPECT_THAT(*sanitised, Not(HasSubstr(gone))) << c.name;
    }
}

// The root is tested apart from the table because its attributes come through the second parameter
// of picture, which the table leaves empty.
TEST(SvgSchemaValidity, TheRootKeepsItsBackgroundAndItsFirstRoleTheSchemaAllows) {
    // The viewbox is written in lower case to be put right as viewBox. Of the two roles listed,
    // the first is passed over and document is kept alone.
    const auto sanitised = sanitised_svg(picture(
        "<style>text{text-transform:uppercase}</style><text>a</text>",
        R"svg( viewbox="0 0 5 5" role="graphics-document document" style="background-color: white;")svg"));
    ASSERT_TRUE(sanitised.has_value()) << sanitised.error();
    EXPECT_THAT(*sanitised, HasSubstr(R"svg(viewBox="0 0 5 5")svg"));
    EXPECT_THAT(*sanitised, HasSubstr(R"svg(role="document")svg"));
    EXPECT_THAT(*sanitised, HasSubstr("background-color: white;"));
    // A declaration in the style sheet must survive alongside the root's own style attribute.
    EXPECT_THAT(*sanitised, HasSubstr("text-transform:uppercase"));
    // With a single role there is no other to fall back on: img is kept, while button leaves the
    // root with no role attribute at all.
    for (const char* role : {"img", "button"}) {
        // The joined string is a temporary, but it lives until the end of the full expression, so
        // the pointer stays valid while picture copies from it.
        const auto kept = sanitised_svg(picture("", (std::string(" role=\"") + role + "\"").c_str()));
        ASSERT_TRUE(kept.has_value());
        // Converted to std::string because comparing two const char pointers would compare
        // addresses and not letters.
        if (std::string(role) == "img")
            EXPECT_THAT(*kept, HasSubstr("role=\"img\""));
        else
            EXPECT_THAT(*kept, Not(HasSubstr("role=")));
    }
}

}  // namespace
}  // namespace converter_core
