// Bodies whose own lines repeat as a running line would: an interview's speaker names on their
// own lines, a ballad's refrain at the foot of every page and inside it, a play whose pages open
// with speakers alternating with the parity, a question paper's labels opening half its pages,
// steps counted from each page's top and labels in capitals at the top and in small letters
// inside. Each is printed bare and under furniture that shows plainly, with a formula broken at
// every second page break and with notes: the cleaned pages are the bodies alone. A title page,
// a cover or a dedication that shows the running head once inside its text leaves the head
// furniture on every other page; shown inside two pages, the line is body wherever it stands.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/pdf/preprocessor.hpp"
#include "formula_splits.hpp"
#include "ocr_test_pages.hpp"
#include "plain_furniture.hpp"

namespace converter_core::pdf {
namespace {

std::string n_of(std::size_t value) {
    return std::to_string(value);
}

struct Repeating {
    std::string name;
    std::vector<std::string> (*blocks)(std::size_t page);  // the page's own blocks, top to bottom
};

std::string said(const std::string& who, std::size_t page, std::size_t turn) {
    return who + " says the words of turn " + n_of(turn) + " on page " + n_of(page + 1) + ".";
}

const std::vector<Repeating>& repeatings() {
    static const std::vector<Repeating> all = {
        {"an interview, its speakers named on their own lines",
         [](std::size_t page) {
             static const std::array<std::string, 2> names = {"INTERVIEWER", "MARGARET HOLT"};
             const std::string& first = names[page % 2];
             const std::string& second = names[(page + 1) % 2];
             std::vector<std::string> blocks = {first,  said("One", page, 1),
                                                second, said("The other", page, 2),
                                                first,  said("One", page, 3)};
             if (page % 3 == 0) blocks.push_back(second);
             return blocks;
         }},
        {"a ballad, its refrain closing every page and inside it",
         [](std::size_t page) {
             std::vector<std::string> blocks;
             for (std::size_t stanza = 1; stanza <= 2; ++stanza) {
                 std::string lines;
                 for (std::size_t line = 1; line <= 4; ++line)
                     lines += (line == 1 ? "" : "\n") + std::string("Line ") + n_of(line) + " of stanza " +
                              n_of(stanza) + " on page " + n_of(page + 1);
                 blocks.push_back(lines);
                 blocks.push_back("And still the furnace burns");
             }
             return blocks;
         }},
        {"a play, its first speaker alternating with the parity",
         [](std::size_t page) {
             const std::string first = page % 2 == 0 ? "HAMLET" : "OPHELIA";
             const std::string second = page % 2 == 0 ? "OPHELIA" : "HAMLET";
             return std::vector<std::string>{first, said(first, page, 1), second, said(second, page, 2),
                                             first, said(first, page, 3)};
         }},
        {"a question paper, its labels opening half the pages",
         [](std::size_t page) {
             if (page % 2 == 0)
                 return std::vector<std::string>{"Question", said("The paper", page, 1), "Solution",
                                                 said("The answer", page, 2)};
             return std::vector<std::string>{said("The answer", page, 0), "Question",
                                             said("The paper", page, 1), "Solution",
                                             said("The answer", page, 2)};
         }},
        {"steps counted from each page's top",
         [](std::size_t page) {
             return std::vector<std::string>{"Step 1", said("The first step", page, 1),
                                             "Step 2", said("The next step", page, 2),
                                             "Step 3", said("The last step", page, 3)};
         }},
        {"a label in capitals at the top, in small letters inside",
         [](std::size_t page) {
             return std::vector<std::string>{"KEY POINTS", said("The summary", page, 1), "Key points",
                                             said("The detail", page, 2)};
         }},
    };
    return all;
}

struct Row {
    std::size_t pages;
    const Repeating* body;
    PlainFurniture furniture;
    bool notes;
    const Split* split;  // none for pages that break between blocks
};

std::string describe(const Row& row) {
    return n_of(row.pages) + " pages, " + row.body->name + ", " + describe(row.furniture) +
           (row.notes ? ", notes, " : ", no notes, ") + (row.split ? row.split->name : "no formula");
}

// A formula is broken at every second page break, after the even pages.
std::string body_of(const Row& row, std::size_t page) {
    std::vector<std::string> blocks;
    if (row.split && page % 2 == 1) blocks.push_back(row.split->after(n_of(page - 1)));
    for (const std::string& block : row.body->blocks(page)) blocks.push_back(block);
    // The note's marker stands in the page's own words, not in a line that repeats.
    if (row.notes)
        *std::find_if(blocks.begin(), blocks.end(), [&](const std::string& block) {
            return block.find("page " + n_of(page + 1)) != std::string::npos;
        }) += "[^" + n_of(page + 1) + "]";
    if (row.split && page % 2 == 0 && page + 1 < row.pages) blocks.push_back(row.split->before(n_of(page)));
    if (row.notes) blocks.push_back("[^" + n_of(page + 1) + "]: The note of page " + n_of(page + 1) + ".");
    return joined(blocks, "\n\n");
}

TEST(PdfBodyRepeats, LinesThatAlsoStandInsideTheBodiesStayWhereverTheyStand) {
    std::vector<const Split*> breaks = {nullptr};
    for (const Split& split : splits()) breaks.push_back(&split);
    std::size_t rows = 0;
    for (const std::size_t pages : {6, 9})
        for (const Repeating& body : repeatings())
            for (const PlainFurniture furniture : plain_furnitures())
                for (const bool notes : {false, true})
                    for (const Split* split : breaks) {
                        const Row row{pages, &body, furniture, notes, split};
                        SCOPED_TRACE(describe(row));
                        std::vector<std::string> bodies;
                        for (std::size_t page = 0; page < pages; ++page) bodies.push_back(body_of(row, page));
                        ASSERT_TRUE(cleans_to_bodies(furniture, bodies));
                        ++rows;
                    }
    EXPECT_EQ(rows, 2U * repeatings().size() * 5U * 2U * (splits().size() + 1));
}

// The front matter of a book whose pages after it carry its running head, and the places inside
// the text that show the head as a line of its own.
struct FrontMatter {
    std::string name;
    std::vector<std::string> pages;  // printed as they are, before the book's own pages
    std::size_t inside;              // the pages whose text shows the head inside it
};

TEST(PdfBodyRepeats, AHeadShownOnceInsideTheTextStaysFurnitureElsewhere) {
    const std::string head = "ON GLASS";
    const std::vector<FrontMatter> fronts = {
        {"a title page", {"Smith and Jones\n\n" + head + "\n\nA History of the Furnace\n\nLondon, 1923"}, 1},
        {"a cover and a dedication",
         {"Smith and Jones\n\n" + head, "For Anna,\n\nwho read\n\n" + head + "\n\nbefore anyone else."},
         1},
        {"a title page, the head in small letters",
         {"Smith and Jones\n\nOn Glass\n\nA History of the Furnace\n\nLondon, 1923"},
         1},
        {"a title page and a page that quotes the title",
         {"Smith and Jones\n\n" + head + "\n\nA History of the Furnace\n\nLondon, 1923",
          "The book was called\n\n" + head + "\n\nand it sold well."},
         2},
    };
    for (const FrontMatter& front : fronts)
        for (const bool alternating : {false, true})
            for (const std::size_t pages : {8, 12}) {
                SCOPED_TRACE(front.name + (alternating ? ", alternating heads, " : ", one head, ") +
                             n_of(pages) + " pages");
                std::vector<std::string> printed = front.pages;
                std::vector<std::string> cleaned = front.pages;
                for (std::size_t page = front.pages.size(); page < pages; ++page) {
                    const std::string body = "The text of page " + n_of(page + 1) +
                                             " stands here.\n\nMore of page " + n_of(page + 1) + " follows.";
                    const std::string page_head = alternating && page % 2 == 0 ? "SMITH AND JONES" : head;
                    printed.push_back(page_head + "\n\n" + body + "\n\n" + n_of(page + 1));
                    // Shown inside two pages, the head is body, and the other parity's head is
                    // a line that repeats on half its pages alone; the page numbers go all the same.
                    cleaned.push_back(front.inside >= 2 ? page_head + "\n\n" + body : body);
                }
                EXPECT_EQ(texts_of(preprocess_ocr_pages(pages_of(printed))), each_page_alone(cleaned));
            }
}

}  // namespace
}  // namespace converter_core::pdf
