/*
 * Exercises flatten_deep_nesting both directly on HTML text and through Document::parse, whose
 * trees must stay bounded in depth and in attributes per element. An empty result means the text
 * needs no rewriting; otherwise the result holds the rewritten text. Inputs are built by repeating
 * markup in multiples of the limits, so they follow those constants if they change. Direct calls
 * with a bound of 2 pin down which tags go, while parsed trees are measured and searched for text
 * that must survive.
 */
#include "engine/dom/depth_cap.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dom/dom.hpp"

namespace converter_core::dom {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Depth counts text nodes too: a child of root has depth 1, and a root without children gives 0.
// The walk is iterative, so a very deep tree cannot exhaust the stack here.
std::size_t tree_depth(const Node& root) {
    std::size_t deepest = 0;
    for (const Node* node = root.first_child(); node; node = node->next_in_tree(&root)) {
        std::size_t depth = 0;
        for (const Node* up = node; up != &root; up = up->parent()) ++depth;
        deepest = std::max(deepest, depth);
        // Climbing to the root for each node is quadratic on a deep tree, so stop once the result
        // is far above what the caller accepts.
        if (deepest > 10 * kMaxElementDepth) break;
    }
    return deepest;
}

TEST(FlattenDeepNesting, LeavesPagesThatDoNotNestDeeplyAsTheyAre) {
    // Four times the limit means that a page fails if even one unclosed tag per repetition is
    // wrongly counted as nesting, for example an li that the next li closes, or a div inside a
    // comment, script or quoted value.
    const std::size_t many = 4 * kMaxElementDepth;
    const std::vector<std::string> pages = {
        repeated("<p>paragraph without end tag", many),
        "<ul>" + repeated("<li>item", many) + "</ul>",
        "<dl>" + repeated("<dt>term<dd>text", many) + "</dl>",
        "<table>" + repeated("<tr><td>a<td>b", many) + "</table>",
        "<select>" + repeated("<option>o", many) + "</select>",
        repeated("<h2>a<h3>b", many),
        repeated("a<br>b<img src=x><hr>", many),
        "<script>" + repeated("<div>", many) + "</script><style>" + repeated("<div>", many) + "</style>",
        "<!--" + repeated("<div>", many) + "-->" + repeated("<!doctype x><?pi <div> ?>", many),
        repeated("<div title=\"a > <div>\" class='>'>x</div>", many),
        repeated("<div><span>x</span></div>", many),
        "<svg>" + repeated("<circle r=\"1\"/>", many) + "</svg>",
        repeated("<html><body>", many),
    };
    for (const auto& page : pages) EXPECT_FALSE(flatten_deep_nesting(page).has_value()) << page.substr(0, 80);
}

TEST(FlattenDeepNesting, KeepsTheTreeShallowAndTheDeepContent) {
    const std::size_t depth = 100 * kMaxElementDepth;
    const std::vector<std::string> pages = {
        repeated("<div>", depth) + "<p>bottom</p>" + repeated("</div>", depth),
        repeated("<div class=\"a\">", depth) + "bottom",
        repeated("<span><b>", depth) + "bottom" + repeated("</b></span>", depth),
        repeated("<table><tr><td>", depth) + "bottom",
        repeated("<div><script>x</script>", depth) + "bottom",
    };
    for (const auto& page : pages) {
        const Document document = Document::parse(page);
        // The slack covers levels that have no tag in the text. For example, kMaxElementDepth
        // nested spans plus html, body and the text node make kMaxElementDepth + 3.
        EXPECT_LE(tree_depth(*document.root()), kMaxElementDepth + 4) << page.substr(0, 40);
        EXPECT_NE(document.root()->text_content().find("bottom"), std::string::npos) << page.substr(0, 40);
    }
}

TEST(FlattenDeepNesting, TakesOutOnlyTheTagsBeyondTheBound) {
    // The third div goes together with its own end tag. If that end tag stayed, it would close the
    // second div too early, and the last one would have nothing to close.
    const std::string flat = flatten_deep_nesting("<div><div><div>x</div></div><p>y</p></div>", 2).value();
    EXPECT_EQ(flat, "<div><div>x</div><p>y</p></div>");
    const std::string closed = flatten_deep_nesting("<b><i><u>x</u></i></b><b>y</b>", 2).value();
    EXPECT_EQ(closed, "<b><i>x</i></b><b>y</b>");
}

// Numbering makes the names distinct, which matters because an HTML parser drops repeated
// attributes. The shape is chosen at run time, hence fmt::runtime.
std::string attributes(std::size_t count, std::string_view shape = "a{}=\"v\"") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += " " + fmt::format(fmt::runtime(shape), i);
    return text;
}

TEST(FlattenDeepNesting, KeepsTheFirstAttributesOfATagOnly) {
    const std::size_t many = 40 * kMaxAttributesPerElement;
    struct Case {
        std::string page;
        std::string_view element;
        std::size_t kept;  // attributes on the element
    };
    // The rows vary quoting, missing values, void, raw text and SVG elements. In the last row the
    // second body tag adds its attributes to the first, so the limit must hold for the 400 names
    // together.
    const Case cases[] = {
        {"<p" + attributes(kMaxAttributesPerElement) + ">text</p>", "p", kMaxAttributesPerElement},
        {"<p" + attributes(many) + ">text</p>", "p", kMaxAttributesPerElement},
        {"<p" + attributes(many, "a{}") + ">text</p>", "p", kMaxAttributesPerElement},
        {"<p" + attributes(many, "a{}='>'") + ">text</p>", "p", kMaxAttributesPerElement},
        {"<p" + attributes(many, "a{}=v") + "/>text</p>", "p", kMaxAttributesPerElement},
        {"<img" + attributes(many) + "><p>text</p>", "img", kMaxAttributesPerElement},
        {"<p>text</p" + attributes(many) + ">", "p", 0},
        {"<svg><circle" + attributes(many) + "/>text</svg>", "circle", kMaxAttributesPerElement},
        {"<script" + attributes(many) + ">x</script a b c><p>text</p>", "script", kMaxAttributesPerElement},
        {"<body" + attributes(200) + "><body" + attributes(200, "b{}") + "><p>text</p>", "body",
         kMaxAttributesPerElement},
    };
    for (const auto& [page, element, kept] : cases) {
        SCOPED_TRACE(page.substr(0, 60));
        const Document document = Document::parse(page);
        const Node* found = document.root()->find_first(element);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->attributes().size(), kept);
        // Finding a0 in front shows that the surplus is cut from the end. The end tag row keeps 0
        // attributes and has no front to read.
        if (kept > 1) EXPECT_EQ(found->attributes().front().name, "a0");
        EXPECT_NE(document.root()->text_content().find("text"), std::string::npos);
    }
    // A self-closing SVG element stays closed: what follows is not its child.
    const Document svg = Document::parse("<svg><circle" + attributes(many) + "/><rect/></svg>");
    // Cutting attributes must leave the closing slash in place, or circle would stay open and take
    // rect as its child.
    EXPECT_EQ(svg.root()->find_first("rect")->parent()->tag(), "svg");
    // A tag within the bound is left as it is.
    EXPECT_FALSE(flatten_deep_nesting("<p" + attributes(kMaxAttributesPerElement) + ">x</p>").has_value());
}

}  // namespace
}  // namespace converter_core::dom
