// Furniture of one to three lines, with and without the page number, at the head or the foot of
// pages that a formula runs across: broken at one page break, or running over a whole page and on
// to the next. The cleaned pages are the bodies alone, and the book of the printed pages holds the
// same formulas as the book of the bodies, no line of the furniture inside one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pdf/preprocessor.hpp"
#include "engine/pdf/text_passes.hpp"
#include "formula_splits.hpp"
#include "ocr_test_pages.hpp"
#include "test_files.hpp"

namespace converter_core::pdf {
namespace {

std::string n_of(std::size_t value) {
    return std::to_string(value);
}

using Lines = std::vector<std::string>;

struct Furniture {
    std::string name;
    Lines (*head)(std::size_t page);
    Lines (*foot)(std::size_t page);
};

const std::vector<Furniture>& furnitures() {
    static const std::vector<Furniture> all = {
        {"a book head, the number at the foot", [](std::size_t) { return Lines{"SMITH AND JONES ON GLASS"}; },
         [](std::size_t p) { return Lines{n_of(p + 11)}; }},
        {"a two-line head",
         [](std::size_t) {
             return Lines{"JOURNAL OF GLASS", "SMITH AND JONES"};
         },
         nullptr},
        {"a two-line head carrying the number",
         [](std::size_t p) {
             return Lines{"JOURNAL OF GLASS", "SMITH AND JONES    " + n_of(p + 11)};
         },
         nullptr},
        {"a three-line head with the page of the count",
         [](std::size_t p) {
             return Lines{"JOURNAL OF GLASS", "SMITH AND JONES", "Page " + n_of(p + 11) + " of 40"};
         },
         nullptr},
        {"the number over the head",
         [](std::size_t p) {
             return Lines{n_of(p + 11), "SMITH AND JONES ON GLASS"};
         },
         nullptr},
        {"alternating heads carrying the number",
         [](std::size_t p) {
             return Lines{p % 2 == 0 ? n_of(p + 11) + "    SMITH AND JONES" : "ON GLASS    " + n_of(p + 11)};
         },
         nullptr},
        {"a two-line foot", nullptr,
         [](std::size_t p) {
             return Lines{"Journal of Glass", "Page " + n_of(p + 11)};
         }},
        {"a foot carrying the number", nullptr,
         [](std::size_t p) { return Lines{"Journal of Glass 3 (2024), " + n_of(p + 11)}; }},
    };
    return all;
}

// The middle of a formula that runs over a whole page, for the formula numbered k.
std::string middle_of(const Split& split, const std::string& k) {
    return split.block && split.latex ? "+ \\delta_{" + k + "}\n+ \\epsilon"
                                      : "\\delta_{" + k + "} +\n\\epsilon +";
}

// Formulas open on the pages whose position is a multiple of `span` and close `span - 1` pages on;
// the pages between hold nothing but the formula.
std::string body_of(const Split& split, std::size_t span, std::size_t page, std::size_t pages) {
    const std::size_t in = page % span;
    const std::string k = n_of(page - in);
    const bool between = in > 0 && in + 1 < span && page + 1 < pages;
    std::vector<std::string> blocks;
    if (between) return middle_of(split, k);
    if (in > 0) blocks.push_back(split.after(k));
    blocks.push_back("The text of page " + n_of(page + 1) + " stands here.");
    blocks.push_back("More of page " + n_of(page + 1) + " follows.");
    if (in == 0 && page + 1 < pages) blocks.push_back(split.before(k));
    return joined(blocks, "\n\n");
}

std::string printed_page(const Furniture& furniture, const std::string& body, std::size_t page) {
    std::string text;
    if (furniture.head) text = joined(furniture.head(page), "\n") + "\n\n";
    text += body;
    if (furniture.foot) text += "\n\n" + joined(furniture.foot(page), "\n");
    return text;
}

TEST(PdfSplitFurniture, NoLineOfTheFurnitureEndsUpInsideAFormula) {
    std::size_t rows = 0;
    for (const Furniture& furniture : furnitures())
        for (const Split& split : splits())
            for (const std::size_t span : {2, 3})
                for (const std::size_t pages : {6, 9}) {
                    SCOPED_TRACE(furniture.name + ", " + split.name + ", formulas over " + n_of(span) +
                                 " pages, " + n_of(pages) + " pages");
                    std::vector<std::string> printed;
                    std::vector<std::string> bodies;
                    for (std::size_t page = 0; page < pages; ++page) {
                        bodies.push_back(body_of(split, span, page, pages));
                        printed.push_back(printed_page(furniture, bodies.back(), page));
                    }
                    ASSERT_EQ(texts_of(preprocess_ocr_pages(pages_of(printed))), bodies)
                        << "page 2 as printed:\n"
                        << printed[1];
                    testing::ScratchFolder scratch;
                    const auto book = run_pdf_text_passes(pages_of(printed), scratch.path() / "printed", {});
                    const auto bare = run_pdf_text_passes(pages_of(bodies), scratch.path() / "bodies", {});
                    ASSERT_TRUE(book.has_value() && bare.has_value());
                    EXPECT_EQ(book->markdown, bare->markdown);
                    EXPECT_EQ(book->formulas, bare->formulas);
                    ++rows;
                }
    EXPECT_EQ(rows, furnitures().size() * splits().size() * 4U);
}

}  // namespace
}  // namespace converter_core::pdf
