/*
 * Makes inline drawings stand alone and checks the outcome on tables of small pages. Each row is
 * parsed into a page, referenced_drawing_parts gathers the parts from the whole page, and
 * complete_drawing brings the used ones into the drawing with the id "icon". The first test then
 * asks whether the completed drawing shows anything and looks at its written form; the second
 * calls size_drawing and reads back its width and height. Completing comes first in both, since
 * the later calls are given the drawing alone and could not reach a part left elsewhere in the
 * page.
 */
#include "engine/urls/drawing_parts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dom/serializer.hpp"
#include "sprite_icon_shapes.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One row of the first test: the page to complete and what must be true of the drawing afterwards.
struct DrawingCase {
    std::string name;
    std::string page;  // body content; the drawing is the first <svg> with id "icon"
    // False also for drawings that hold elements but paint nothing, such as bare definitions or a
    // zero width.
    bool draws = false;
    std::vector<std::string> present;  // in the completed drawing
    std::vector<std::string> absent;
    // Rows that leave this out get the full allowance of a chapter, so their parts all fit and
    // left_out stays empty.
    std::size_t node_budget = drawing_part_nodes_per_chapter;
    std::vector<std::string> left_out = {};  // the ids of parts past the budget
};

// Returns the first match in document order, or null when no element has the id. The root itself
// is not compared, only what lies below it.
dom::Node* element_with_id(const dom::Node& root, std::string_view id) {
    for (dom::Node* node = root.first_child(); node; node = node->next_in_tree(&root)) {
        if (node->is_element() && node->attribute_or_empty("id") == id) return node;
    }
    return nullptr;
}

// The rows differ in where a used part lives: in another drawing, behind a second part, in the
// drawing itself, nowhere, or inside itself.
TEST(DrawingParts, CompletesDrawingsWithTheUsedPartsAndTellsWhetherTheyDraw) {
    // A hidden drawing that holds the shared parts. "again" reaches "play" through one more step,
    // "loop" uses itself twice and so would grow without end if it were expanded blindly, and
    // "fade" is a gradient, which paints nothing by itself.
    const std::string sheet =
        "<svg style=\"display:none\"><symbol id=\"play\"><path d=\"M0 0L1 1\"/></symbol>"
        "<symbol id=\"again\"><use xlink:href=\"#play\"/></symbol><symbol id=\"loop\"><use href=\"#loop\"/>"
        "<use href=\"#loop\"/></symbol><linearGradient id=\"fade\"/></svg>";
    // In the budget row, "again" is two nodes, the symbol and its use, so a budget of 2 is spent
    // on it and "play" no longer fits. "play" is then reported as left out, and the reference to
    // it goes too, while the drawing still counts as drawing because of its rectangle. The row for
    // "again" also has a blank before the hash, which must not hide the part.
    const std::vector<DrawingCase> cases = {
        {"part of another drawing",
         sheet + "<svg id=\"icon\"><use href=\"#play\"/></svg>",
         true,
         {"<defs><symbol id=\"play\"><path"},
         {}},
        {"part that uses a part",
         sheet + "<svg id=\"icon\"><use href=\" #again\"/></svg>",
         true,
         {"<symbol id=\"again\">", "<symbol id=\"play\">"},
         {}},
        {"own part",
         "<svg id=\"icon\"><defs><rect id=\"r\"/></defs><use href=\"#r\"/></svg>",
         true,
         {},
         {"<defs><defs>"}},
        {"part nowhere",
         "<svg id=\"icon\"><circle r=\"1\"/><use href=\"#gone\"/></svg>",
         true,
         {"<circle"},
         {"<use"}},
        {"only a part nowhere", "<svg id=\"icon\"><use xlink:href=\"#gone\"/></svg>", false, {}, {}},
        {"part that uses itself",
         sheet + "<svg id=\"icon\"><use href=\"#loop\"/></svg>",
         false,
         {"<symbol id=\"loop\">"},
         {}},
        {"only definitions",
         sheet + "<svg id=\"icon\"><use href=\"#fade\"/><defs><path d=\"M0 0\"/></defs>"
                 "<title>t</title></svg>",
         false,
         {},
         {}},
        {"sized zero", "<svg id=\"icon\" width=\"0\"><rect/></svg>", false, {}, {}},
        {"sized zero by style",
         "<svg id=\"icon\" style=\"width: 0px; height:0\"><rect/></svg>",
         false,
         {},
         {}},
        {"parts beyond the budget",
         sheet + "<svg id=\"icon\"><use href=\"#again\"/><rect/></svg>",
         true,
         {"<symbol id=\"again\""},
         {"<symbol id=\"play\"", "#play"},
         2,
         {"play"}},
        {"text in a group", "<svg id=\"icon\" width=\"10\"><g><text>T</text></g></svg>", true, {}, {}},
    };
    for (const auto& c : cases) {
        dom::Document page = dom::Document::parse("<body>" + c.page + "</body>");
        // Gathered from the root of the page and not from the drawing, because most rows keep the
        // part in a different svg element.
        const DrawingParts parts = referenced_drawing_parts(*page.root());
        dom::Node* drawing = element_with_id(*page.body(), "icon");
        // Fatal, because the lines below dereference the drawing; the later checks let the
        // remaining rows run.
        ASSERT_NE(drawing, nullptr) << c.name;
        // The row is const, so the call works on a copy of its budget.
        std::size_t budget = c.node_budget;
        EXPECT_EQ(complete_drawing(page, *drawing, parts, budget), c.left_out) << c.name;
        EXPECT_EQ(draws_something(*drawing), c.draws) << c.name;
        // Written out after completion, so the texts are looked for among the copied parts as well
        // as the drawing's own content.
        const std::string written = dom::to_xhtml(*drawing);
        for (const auto& text : c.present) EXPECT_THAT(written, HasSubstr(text)) << c.name << "\n" << written;
        for (const auto& text : c.absent)
            EXPECT_THAT(written, Not(HasSubstr(text))) << c.name << "\n" << written;
    }
}

// A drawing without a size of its own gets the size the page drew it at, from the first source
// that gives both a width and a height; an icon drawn through <use> with a lone or relative size
// is sized by its proportions, and one with nothing to size it by is as large as the text.
TEST(DrawingParts, SizesADrawingByThePagesOwnTerms) {
    // The viewBox of "play" mixes a comma with blanks and must still be read as 10 wide and 12
    // high; many expected sizes below come from it.
    const std::string sheet =
        "<svg style=\"display:none\"><symbol id=\"play\" viewBox=\"0,0 10 12\"><path d=\"M0 0L1 "
        "1\"/></symbol>" +
        testing::icon_symbols + "</svg>";
    struct Case {
        std::string name;
        std::string drawing;  // the <svg> with id "icon"
        // Nothing means the attribute must be missing, which is different from being there and
        // empty.
        std::optional<std::string> width;
        std::optional<std::string> height;
    };
    // With the proportions 10 to 12, a lone width of 3 gives the height 3 * 12 / 10 = 3.6, and a
    // lone height of 1.5em gives the width 1.5 * 10 / 12 = 1.25em, in the same unit. A viewBox of
    // the drawing's own goes before that of its part: a width of 8 at 16 to 9 gives 4.5.
    std::vector<Case> cases = {
        {"by its use", "<svg id=\"icon\"><use href=\"#play\" width=\"24\" height=\" 20px \"/></svg>", "24",
         "20px"},
        {"by its style", "<svg id=\"icon\" style=\"width: 1.5em; height:1.5em\"><use href=\"#play\"/></svg>",
         "1.5em", "1.5em"},
        {"by its own viewBox", "<svg id=\"icon\" viewBox=\"0 0 16 9\"><use href=\"#play\"/></svg>", "16",
         "9"},
        {"by the viewBox of its part", "<svg id=\"icon\"><use xlink:href=\"#play\"/></svg>", "10", "12"},
        {"past sizes relative to a container",
         "<svg id=\"icon\" style=\"width:100%;height:100%\"><use href=\"#play\" width=\"50%\" "
         "height=\"2\"/></svg>",
         "10", "12"},
        {"past a use that is not drawn",
         "<svg id=\"icon\"><defs><use href=\"#play\" width=\"5\" height=\"5\"/></defs><use "
         "href=\"#play\"/></svg>",
         "10", "12"},
        {"past lengths that are no lengths",
         "<svg id=\"icon\"><use href=\"#play\" width=\"-4\" height=\"inf\"/></svg>", "10", "12"},
        {"one size of its own", "<svg id=\"icon\" width=\"3\"><use href=\"#play\"/></svg>", "3", "3.6"},
        {"one size of its own in font units",
         "<svg id=\"icon\" height=\" 1.5em\"><use href=\"#play\"/></svg>", "1.25em", "1.5em"},
        {"one size of its own and its own viewBox",
         "<svg id=\"icon\" width=\"8\" viewBox=\"0 0 16 9\"><use href=\"#play\"/></svg>", "8", "4.5"},
        {"nothing to size it by", "<svg id=\"icon\"><use href=\"#bare\"/><circle r=\"1\"/></svg>", "1em",
         "1em"},
        {"a drawing without <use> and one size of its own",
         "<svg id=\"icon\" width=\"3\"><circle r=\"1\"/></svg>", "3", std::nullopt},
        {"a drawing without <use> and nothing to size it by", "<svg id=\"icon\"><circle r=\"1\"/></svg>",
         std::nullopt, std::nullopt},
    };
    // The shared icon shapes become further rows here, each drawing its symbol from the sheet
    // through a use element.
    for (const testing::IconShape& shape : testing::sprite_icon_shapes())
        cases.push_back(
            {shape.name,
             "<svg id=\"icon\"" + shape.attributes + "><use href=\"#" + shape.symbol + "\"/></svg>",
             shape.width, shape.height});
    for (const auto& c : cases) {
        dom::Document page = dom::Document::parse("<body>" + sheet + c.drawing + "</body>");
        const DrawingParts parts = referenced_drawing_parts(*page.root());
        dom::Node* drawing = element_with_id(*page.body(), "icon");
        ASSERT_NE(drawing, nullptr) << c.name;
        // A fresh allowance for each row, so that one drawing cannot use up what the next one
        // needs.
        std::size_t budget = drawing_part_nodes_per_chapter;
        complete_drawing(page, *drawing, parts, budget);
        // Must follow complete_drawing: a drawing may take its proportions from the viewBox of a
        // part that was outside it before.
        size_drawing(*drawing);
        // attribute gives a null pointer when the attribute is missing; this turns it into an
        // empty optional, so a missing size and an empty one compare differently.
        const auto value = [&](std::string_view name) {
            const std::string* given = drawing->attribute(name);
            return given ? std::optional<std::string>(*given) : std::nullopt;
        };
        EXPECT_EQ(value("width"), c.width) << c.name;
        EXPECT_EQ(value("height"), c.height) << c.name;
    }
}

}  // namespace
}  // namespace converter_core
