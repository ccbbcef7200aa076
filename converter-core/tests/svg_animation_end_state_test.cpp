// Animations removed leave the still readers show once they have run: each row states what the
// sanitised picture holds in place of its animations (the browser test shows these stills match
// Chromium's; these rows cover the forms a screenshot cannot settle, such as animations that never
// end).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/svg/sanitiser.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Feeds small SVG fragments to the sanitiser and compares the text it returns with hand-written
// expectations. One table holds animations written in CSS, the other those written as elements
// inside the picture. A single test joins the two tables, wraps each fragment in the same root
// element and searches the result for substrings, so a row states just the part that matters to
// it. Rows share nothing but the constant keyframes text, and their order carries no meaning.
struct EndStateCase {
    std::string name;
    // Markup placed inside the root element, so a row writes neither the svg tag nor its
    // namespace.
    std::string inner;
    // Each must occur verbatim in the result, so spacing, attribute order and semicolons count.
    std::vector<std::string> kept;
    // Empty by default, so a row that only states what is kept can leave it out.
    std::vector<std::string> gone = {};
};

// The two ends differ in more than opacity: only the last keyframe sets fill. A row expecting
// opacity:0 with no fill therefore proves that the first keyframe was taken.
const std::string keyframes = "@keyframes fade{from{opacity:0}to{opacity:1;fill:red}}";

// The end state is appended to the rule or style attribute that named the animation, after its own
// values. It is marked important because a running CSS animation overrides normal declarations
// wherever they stand, and a plain declaration could lose to a more specific rule.
std::vector<EndStateCase> css_cases() {
    // Direction and count choose the keyframe: with "2 alternate" the first run goes from 0 to 1
    // and the second back to 0, so opacity:0 stays. Where two animations set one property, both
    // values are written and the later wins: opacity ends at .5 while the red fill of the first
    // remains.
    return {
        {"a rule that fills forwards",
         "<style>" + keyframes +
             ".row{opacity:0;animation:fade .3s ease-in-out forwards}</style><g class=\"row\"/>",
         {".row{opacity:0;opacity:1 !important;fill:red !important}"},
         {"animation"}},
        {"longhands, in a media block",
         "<style>" + keyframes +
             "@media screen{.a{animation-name:fade;animation-duration:1s;animation-fill-mode:both}}</style>",
         {"@media screen{.a{opacity:1 !important;fill:red !important}}"}},
        {"a style attribute, with the sheet's keyframes",
         "<style>" + keyframes +
             "</style><rect width=\"1\" height=\"1\" style=\"opacity:0;animation:fade 1s 0.2s forwards\"/>",
         {"style=\"opacity:0;opacity:1 !important;fill:red !important\""}},
        {"reverse ends on the first keyframe",
         "<style>" + keyframes + ".r{animation:fade 1s reverse forwards}</style>",
         {".r{opacity:0 !important}"}},
        {"an even count of alternations ends where it started",
         "<style>" + keyframes + ".r{animation:fade 1s 2 alternate both}</style>",
         {".r{opacity:0 !important}"}},
        {"the later of two animations wins",
         "<style>" + keyframes +
             "@keyframes dim{to{opacity:.5}}.r{animation:fade 1s forwards,dim 1s forwards}</style>",
         {".r{opacity:1 !important;fill:red !important;opacity:.5 !important}"}},
        {"an infinite animation, one without fill and one filling backwards keep the own values",
         "<style>" + keyframes +
             ".a{opacity:.2;animation:fade 1s infinite forwards}.b{opacity:.3;animation:fade 1s}"
             ".c{opacity:.4;animation:fade 1s backwards}</style>",
         {".a{opacity:.2;}", ".b{opacity:.3;}", ".c{opacity:.4;}"},
         {"important"}},
        {"an unknown name",
         "<style>.a{opacity:0;animation:missing 1s forwards}</style>",
         {".a{opacity:0;}"},
         {"important"}},
        {"keyframes that load from outside are no end state",
         "<style>@keyframes f{to{fill:url(https://x.test/p.svg#p)}}.a{animation:f 1s forwards}</style>"
         "<rect width=\"1\" height=\"1\" class=\"a\"/>",
         {"<rect width=\"1\" height=\"1\" class=\"a\"/>"},
         {"x.test"}},
    };
}

// The end value of a property such as opacity goes into a style attribute, which beats the
// presentation attribute left beside it. Geometry and transform are rewritten in the attribute
// itself.
std::vector<EndStateCase> smil_cases() {
    // In "0;5; 9 ;" the last value is 9: spaces are trimmed and the empty piece after the final
    // semicolon is ignored. A set without a duration lasts, so it needs no freeze. A plain
    // rotation replaces scale(2), while additive="sum" appends translate(3 4) after it. Missing
    // freeze, endless repeats, a start by click or "indefinite", and an animate without a duration
    // all leave the element as written.
    return {
        {"a frozen animation",
         "<rect width=\"1\" height=\"1\" opacity=\"0\"><animate attributeName=\"opacity\" from=\"0\" "
         "to=\"1\" dur=\"1s\" "
         "fill=\"freeze\"/></rect>",
         {"<rect width=\"1\" height=\"1\" opacity=\"0\" style=\"opacity:1\"/>"}},
        {"the last of the values, on a geometry attribute",
         "<rect x=\"0\" width=\"2\" height=\"2\"><animate attributeName=\"x\" values=\"0;5; 9 ;\" dur=\"1s\" "
         "fill=\"freeze\"/></rect>",
         {"<rect x=\"9\" width=\"2\" height=\"2\"/>"}},
        {"a set that lasts, on the element it names",
         "<circle id=\"c\" r=\"2\" visibility=\"hidden\"/><set href=\"#c\" attributeName=\"visibility\" "
         "to=\"visible\" begin=\"0.5s\"/>",
         {"<circle id=\"c\" r=\"2\" visibility=\"hidden\" style=\"visibility:visible\"/>"}},
        {"a frozen rotation, and one added to the transform",
         "<rect width=\"1\" height=\"1\" transform=\"scale(2)\"><animateTransform "
         "attributeName=\"transform\" type=\"rotate\" "
         "from=\"0\" "
         "to=\"90 5 5\" dur=\"1s\" fill=\"freeze\"/></rect><rect width=\"1\" height=\"1\" "
         "transform=\"scale(2)\"><animateTransform "
         "attributeName=\"transform\" type=\"translate\" to=\"3 4\" dur=\"1s\" additive=\"sum\" "
         "fill=\"freeze\"/></rect>",
         {"<rect width=\"1\" height=\"1\" transform=\"rotate(90 5 5)\"/>",
          "<rect width=\"1\" height=\"1\" transform=\"scale(2) translate(3 4)\"/>"}},
        {"animations that leave the own values",
         "<rect width=\"1\" height=\"1\" id=\"a\" opacity=\"0.1\"><animate attributeName=\"opacity\" "
         "to=\"1\" dur=\"1s\"/></rect>"
         "<rect width=\"1\" height=\"1\" id=\"b\" opacity=\"0.2\"><animate attributeName=\"opacity\" "
         "to=\"1\" dur=\"1s\" "
         "repeatCount=\"indefinite\" fill=\"freeze\"/></rect>"
         "<rect width=\"1\" height=\"1\" id=\"c\" opacity=\"0.3\"><animate attributeName=\"opacity\" "
         "to=\"1\" dur=\"1s\" "
         "begin=\"click\" "
         "fill=\"freeze\"/></rect>"
         "<rect width=\"1\" height=\"1\" id=\"d\" opacity=\"0.4\"><animate attributeName=\"opacity\" "
         "to=\"1\" fill=\"freeze\"/></rect>"
         "<rect width=\"1\" height=\"1\" id=\"e\" opacity=\"0.5\"><set attributeName=\"opacity\" to=\"1\" "
         "begin=\"indefinite\"/></rect>",
         {"<rect width=\"1\" height=\"1\" id=\"a\" opacity=\"0.1\"/>",
          "<rect width=\"1\" height=\"1\" id=\"b\" opacity=\"0.2\"/>",
          "<rect width=\"1\" height=\"1\" id=\"c\" opacity=\"0.3\"/>",
          "<rect width=\"1\" height=\"1\" id=\"d\" opacity=\"0.4\"/>",
          "<rect width=\"1\" height=\"1\" id=\"e\" opacity=\"0.5\"/>"},
         {"style"}},
        {"an animation never gives a link or a handler",
         "<a href=\"#x\"><set attributeName=\"href\" to=\"javascript:steal()\"/><set "
         "attributeName=\"xlink:href\" "
         "to=\"javascript:steal()\"/><set attributeName=\"onclick\" to=\"steal()\"/><text>t</text></a>"
         "<rect width=\"1\" height=\"1\"><set attributeName=\"fill\" to=\"url(https://x.test/p#p)\"/></rect>"
         "<g id=\"x\"/>",
         {"<a href=\"#x\"><title>t</title><text>t</text></a>"},
         {"steal", "x.test"}},
    };
}

TEST(SvgAnimationEndState, AnimationsThatFillForwardsLeaveTheirEndStateAndOthersTheOwnValues) {
    const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">";
    std::vector<EndStateCase> cases = css_cases();
    // Moving out of the rows is fine because the loop keeps the returned temporary vector alive
    // until it ends.
    for (EndStateCase& c : smil_cases()) cases.push_back(std::move(c));
    for (const EndStateCase& c : cases) {
        const auto sanitised = sanitised_svg(open + c.inner + "</svg>");
        // Stops the whole test at the first fragment that is refused, since the lines below read
        // the result; later rows then do not run.
        ASSERT_TRUE(sanitised.has_value()) << c.name << ": " << sanitised.error();
        for (const std::string& kept : c.kept) EXPECT_THAT(*sanitised, HasSubstr(kept)) << c.name;
        for (const std::string& gone : c.gone) EXPECT_THAT(*sanitised, Not(HasSubstr(gone))) << c.name;
        // Checked for every row, whatever its own lists say. "<animate" also matches
        // animateTransform, and the two CSS forms cover the shorthand and the longhands such as
        // animation-name.
        for (std::string_view animation : {"<animate", "<set", "animation:", "animation-"})
            EXPECT_THAT(*sanitised, Not(HasSubstr(animation))) << c.name;
    }
}

}  // namespace
}  // namespace converter_core
