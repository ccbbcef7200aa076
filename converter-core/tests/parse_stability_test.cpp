/*
 * Checks the prediction whether a tree, written as HTML and parsed again, comes back the same.
 * Each case parses a fragment, may change the tree, and then holds parses_back_unchanged against
 * both the expected answer and a real round trip, so a wrong entry in the table fails as well.
 */
#include "engine/dom/parse_stability.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "engine/dom/serializer.hpp"

namespace converter_core::dom {
namespace {

// The XHTML form shows the elements' namespaces as well.
std::string reparsed_xhtml(const Node& root) {
    // The second document lives only in this function, so the result is returned as text and not
    // as a node.
    Document again = Document::parse_fragment(inner_html(root));
    return inner_xhtml(*again.root());
}

struct StabilityCase {
    // Also the suffix of the test's name, so GoogleTest needs it unique and made of letters and
    // digits.
    const char* name;
    const char* html;
    // Changes the parsed fragment the way the extractor might; does nothing for a plain parse.
    std::function<void(Document&)> change;
    bool stable;
};

class ParseStability : public ::testing::TestWithParam<StabilityCase> {};

// A tree judged stable comes back the same from its HTML; one judged unstable really does not.
TEST_P(ParseStability, JudgesWhetherTheTreeComesBackFromItsHtml) {
    const StabilityCase& test = GetParam();
    Document document = Document::parse_fragment(test.html);
    // A nullptr in the table makes an empty std::function, which tests false here; calling it
    // would throw.
    if (test.change) test.change(document);
    EXPECT_EQ(parses_back_unchanged(*document.root()), test.stable);
    if (test.stable) {
        EXPECT_EQ(reparsed_xhtml(*document.root()), inner_xhtml(*document.root()));
    } else {
        EXPECT_NE(reparsed_xhtml(*document.root()), inner_xhtml(*document.root()));
    }
}

// The cases use the result without a check, so their HTML must contain the tag they ask for.
Node* first(Document& document, std::string_view tag) {
    return document.root()->find_first(tag);
}

// The unstable trees break rules of the HTML parser: a cell outside a table loses its tag, and a
// heading closes the open paragraph before it. The parser also drops a line feed right after
// <pre>, so the last case is stable only if the written HTML makes up for it.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ParseStability,
    ::testing::Values(
        StabilityCase{"ParsedArticle",
                      "<div><h2>Title</h2><p>One <a href='/x'>link</a> <b>bold</b></p><ul><li>a<li>b</ul>"
                      "<table><tr><td>cell</td></tr></table><pre>code</pre>"
                      "<svg><foreignObject><p>in</p></foreignObject></svg></div>",
                      nullptr, true},
        StabilityCase{"CellMovedOutOfItsTable", "<div></div><table><tr><td>cell</td></tr></table>",
                      [](Document& d) { first(d, "div")->append_child(first(d, "td")); }, false},
        StabilityCase{"BlockInsideARenamedParagraph", "<div><h2>Heading</h2>text</div>",
                      [](Document& d) { first(d, "div")->set_tag("p"); }, false},
        StabilityCase{"ListItemMovedIntoAListItem", "<ul><li>one</li><li>two</li></ul>",
                      [](Document& d) {
                          // Both items are collected before the move. Written out, the inner <li>
                          // closes the outer one, so they come back as siblings.
                          const auto items = d.root()->find_all("li");
                          items[0]->append_child(items[1]);
                      },
                      false},
        StabilityCase{"LinkMovedIntoALink", "<a href='/a'>one</a><a href='/b'>two</a>",
                      [](Document& d) {
                          // A link's start tag closes a link still open, so the nesting is lost in
                          // the same way.
                          const auto links = d.root()->find_all("a");
                          links[0]->append_child(links[1]);
                      },
                      false},
        StabilityCase{"HtmlElementMadeInsideSvg", "<svg><a><text>t</text></a></svg>",
                      [](Document& d) {
                          Node* link = first(d, "a");
                          // A <span> tag ends SVG content in the parser, so this element comes
                          // back outside the <svg>. The children move over first, since replacing
                          // the link would otherwise take them out of the tree.
                          Node* span = d.create_element("span");
                          link->move_children_to(span);
                          link->replace_with(span);
                      },
                      false},
        StabilityCase{"PreformattedTextStartingWithALineFeed", "<pre>code</pre>",
                      [](Document& d) { first(d, "pre")->first_child()->set_data("\ncode"); }, true}),
    [](const ::testing::TestParamInfo<StabilityCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace converter_core::dom
