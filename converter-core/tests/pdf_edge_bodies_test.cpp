// Bodies that tempt a reader of page edges to take them for furniture, generated from their
// parts: labels that carry a number counting with the pages, a page whose text begins with the
// words and number of a page number, years and answers alone on their lines, a chapter's title
// written as a sentence at a page's edge, labels and dialogue repeated at the edges of some pages,
// speaker names and refrains, lone numbers, list items and code listings over the pages. Each is
// printed without furniture and under furniture that shows plainly, with a formula broken at
// every second page break and with notes: the cleaned pages hold every line of the bodies once,
// in its place, and nothing of the furniture. Then the furniture forms of printed books, and
// random novels and textbooks under random plain furniture: every body word stays, once, in
// order, and the furniture goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "book_of_bodies.hpp"
#include "engine/pdf/preprocessor.hpp"
#include "formula_splits.hpp"
#include "ocr_test_pages.hpp"
#include "plain_furniture.hpp"
#include "test_files.hpp"

namespace converter_core::pdf {
namespace {

// The lines a body opens and closes with, inside whatever furniture the page carries.
struct Edges {
    std::vector<std::string> top;
    std::vector<std::string> foot;
};

struct Temptation {
    std::string name;
    Edges (*edges)(std::size_t page, std::size_t pages);
};

std::string n_of(std::size_t value) {
    return std::to_string(value);
}

const std::vector<Temptation>& temptations() {
    static const std::vector<Temptation> all = {
        {"labels with numbers counting with the pages",
         [](std::size_t page, std::size_t) {
             return Edges{{"Exercise " + n_of(page + 1)},
                          {"Figure " + n_of(page + 1), "FIG. " + n_of(page + 1)}};
         }},
        {"other labels with numbers counting with the pages",
         [](std::size_t page, std::size_t) {
             return Edges{{"Day " + n_of(page + 1), "Plate " + n_of(page + 1)},
                          {"Question " + n_of(page + 1)}};
         }},
        {"a text that begins with the page's own number",
         [](std::size_t page, std::size_t) {
             return Edges{{"Page " + n_of(page + 11) + " text."}, {}};
         }},
        {"a page number set apart on one page only",
         [](std::size_t page, std::size_t) {
             return Edges{{page == 2 ? "Sand and glass    " + n_of(page + 11) : "Sand and glass"}, {}};
         }},
        {"a year alone and answers alone",
         [](std::size_t page, std::size_t) {
             static const std::array<const char*, 4> answers = {"40", "43", "17", "91"};
             return Edges{{answers[page % 4]}, {"It happened in the year", "1984", answers[(page + 1) % 4]}};
         }},
        {"steps and a solution opening two pages",
         [](std::size_t page, std::size_t) {
             if (page == 1 || page == 2)
                 return Edges{{page == 1 ? "Step 4" : "Step 5", "Solution"}, {"Yes."}};
             return Edges{{}, {}};
         }},
        {"a label opening every fourth page",
         [](std::size_t page, std::size_t) {
             return Edges{{page % 4 == 0 ? "Key points" : "Notes"}, {}};
         }},
        {"speaker names, question and answer, a refrain",
         [](std::size_t page, std::size_t) {
             static const std::array<const char*, 3> speakers = {"HAMLET", "OPHELIA", "POLONIUS"};
             return Edges{{speakers[page % 3], "Question", "Answer"},
                          {"And still the furnace burns", speakers[(page + 1) % 3]}};
         }},
        {"lone numbers, roman numbers and list items",
         [](std::size_t page, std::size_t) {
             return Edges{{"- 1984", "- 3 cups of sand", "II", n_of(17 + page * 7)},
                          {"IV", "1. Sand and Fire"}};
         }},
        {"a code listing over the pages",
         [](std::size_t page, std::size_t pages) {
             Edges edges;
             if (page > 0) edges.top = {"```", "melt(sand, " + n_of(page) + ")", "```"};
             if (page + 1 < pages) edges.foot = {"```", "heat(furnace)", "```"};
             return edges;
         }},
        {"dialogue lines at the edges",
         [](std::size_t page, std::size_t) {
             static const std::array<const char*, 4> lines = {"Yes.", "No.", "Why?", "Yes."};
             return Edges{{lines[page % 4]}, {lines[(page + 1) % 4]}};
         }},
    };
    return all;
}

enum class Notes { None, Below };

struct Row {
    std::size_t pages;
    const Temptation* temptation;
    PlainFurniture furniture;
    Notes notes;
    const Split* split;
};

std::string describe(const Row& row) {
    return std::to_string(row.pages) + " pages, " + row.temptation->name + ", " + describe(row.furniture) +
           (row.notes == Notes::None ? ", no notes, " : ", notes, ") + row.split->name;
}

// A formula is broken at every second page break, after the even pages; the tempting lines
// stand at the edges the formula leaves free, and inside its parts at the others.
std::string body_of(const Row& row, std::size_t page) {
    const Edges edges = row.temptation->edges(page, row.pages);
    const std::string n = n_of(page + 1);
    std::vector<std::string> blocks;
    const bool continues = page % 2 == 1;
    const bool breaks = page % 2 == 0 && page + 1 < row.pages;
    if (continues) blocks.push_back(row.split->after(n_of(page - 1)));
    for (const auto& line : edges.top) blocks.push_back(line);
    blocks.push_back("Text of page " + n + (row.notes == Notes::Below ? "[^" + n + "]" : "") +
                     " stands here.");
    for (const auto& line : edges.foot) blocks.push_back(line);
    if (breaks) blocks.push_back(row.split->before(n_of(page)));
    if (row.notes == Notes::Below) blocks.push_back("[^" + n + "]: The note of page " + n + ".");
    return joined(blocks, "\n\n");
}

TEST(PdfEdgeBodies, TemptingBodiesStayWholeUnderFurnitureThatGoes) {
    std::size_t rows = 0;
    for (const std::size_t pages : {6, 12})
        for (const Temptation& temptation : temptations())
            for (const PlainFurniture furniture : plain_furnitures())
                for (const Notes notes : {Notes::None, Notes::Below})
                    for (const Split& split : splits()) {
                        const Row row{pages, &temptation, furniture, notes, &split};
                        SCOPED_TRACE(describe(row));
                        std::vector<std::string> bodies;
                        for (std::size_t page = 0; page < pages; ++page) bodies.push_back(body_of(row, page));
                        ASSERT_TRUE(cleans_to_bodies(furniture, bodies));
                        ++rows;
                    }
    EXPECT_EQ(rows, 2U * temptations().size() * 5U * 2U * splits().size());
}

struct BookCase {
    std::string name;
    std::vector<std::string> printed;
    std::vector<std::string> bodies;
};

// Pages of one sentence each under the given head and foot of the page counted from 0.
BookCase book_of(std::string name, std::size_t pages, std::string (*head)(std::size_t),
                 std::string (*foot)(std::size_t)) {
    BookCase book{std::move(name), {}, {}};
    for (std::size_t page = 0; page < pages; ++page) {
        const std::string body = "The text of page " + n_of(page + 1) + " stands here.";
        const std::string top = head ? head(page) : "";
        const std::string bottom = foot ? foot(page) : "";
        book.printed.push_back((top.empty() ? "" : top + "\n\n") + body +
                               (bottom.empty() ? "" : "\n\n" + bottom));
        book.bodies.push_back(body);
    }
    return book;
}

// A book of chapters of four pages, each opened by its heading, the pages after it under a head.
BookCase chapters_of(std::string name, const std::vector<std::string>& headings,
                     const std::vector<std::string>& heads) {
    BookCase book{std::move(name), {}, {}};
    for (std::size_t chapter = 0; chapter < headings.size(); ++chapter)
        for (std::size_t page = 0; page < 4; ++page) {
            const std::size_t at = chapter * 4 + page;
            const std::string body = (page == 0 ? headings[chapter] + "\n\n" : "") + "The text of page " +
                                     n_of(at + 1) + " stands here.";
            book.bodies.push_back(body);
            book.printed.push_back((page == 0 ? "" : heads[chapter] + "\n\n") + body + "\n\n" + n_of(at + 1));
        }
    return book;
}

// The furniture printed books bring: page numbers in the forms of their languages and scripts,
// and heads that follow the chapters and sections, whose headings carry a label or stand low on
// the page.
TEST(PdfEdgeBodies, FurnitureOfPrintedBooksGoes) {
    const std::vector<BookCase> cases = {
        book_of("German page numbers", 5, nullptr,
                [](std::size_t p) { return "Seite " + n_of(p + 45) + " von 80"; }),
        book_of("Spanish page numbers", 5, nullptr,
                [](std::size_t p) { return "P\u00E1gina " + n_of(p + 4) + " de 80"; }),
        book_of("Chinese page numbers", 5, nullptr,
                [](std::size_t p) { return "\u7B2C " + n_of(p + 1) + " \u9875"; }),
        book_of("appendix page numbers", 5, nullptr, [](std::size_t p) { return "A-" + n_of(p + 1); }),
        book_of("supplement page numbers", 5, nullptr, [](std::size_t p) { return "S" + n_of(p + 12); }),
        book_of("capital roman page numbers", 5, nullptr,
                [](std::size_t p) {
                    return std::array<std::string, 5>{"XII", "XIII", "XIV", "XV", "XVI"}[p];
                }),
        book_of("numbers of the count of pages", 5, nullptr,
                [](std::size_t p) { return n_of(p + 12) + "/80"; }),
        book_of(
            "bracketed page numbers", 5, [](std::size_t p) { return "[" + n_of(p + 12) + "]"; }, nullptr),
        book_of("full-width digits", 5, nullptr,
                [](std::size_t p) {
                    return std::array<std::string, 5>{"\uFF11\uFF12", "\uFF11\uFF13", "\uFF11\uFF14",
                                                      "\uFF11\uFF15", "\uFF11\uFF16"}[p];
                }),
        book_of(
            "a head whose number no-break spaces set apart", 5,
            [](std::size_t p) { return "JOURNAL OF GLASS\u00A0\u00A0" + n_of(p + 3); }, nullptr),
        book_of(
            "a head whose number thin spaces set apart", 5,
            [](std::size_t p) { return n_of(p + 3) + "\u2009\u2009JOURNAL OF GLASS"; }, nullptr),
        book_of(
            "a head whose number a bar sets apart", 5,
            [](std::size_t p) { return "JOURNAL OF GLASS | " + n_of(p + 3); }, nullptr),
        chapters_of("chapters headed with their number and title",
                    {"# Chapter 1: Sand and Fire", "# Chapter 2: The Furnace"},
                    {"SAND AND FIRE", "THE FURNACE"}),
        chapters_of("chapters headed with a numbered title", {"# 1. Sand and Fire", "# 2. The Furnace"},
                    {"Sand and Fire", "The Furnace"}),
        chapters_of("chapters headed with a label, the title below",
                    {"# Chapter 1\n\n## Sand and Fire", "# Chapter 2\n\nThe Furnace"},
                    {"SAND AND FIRE", "THE FURNACE"}),
        chapters_of("chapters headed with a roman number",
                    {"# IV. Sand and Fire", "# Chapter IX: The Furnace"}, {"Sand and Fire", "THE FURNACE"}),
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts_of(preprocess_ocr_pages(pages_of(c.printed))), each_page_alone(c.bodies)) << c.name;

    // A section begun low on a page: the pages after it carry its title as their head.
    std::vector<std::string> printed;
    std::vector<std::string> bodies;
    for (std::size_t page = 0; page < 8; ++page) {
        std::string body = "The text of page " + n_of(page + 1) + " stands here.";
        if (page == 0) body += "\n\n## Sand";
        if (page == 3) body += "\n\n## The Furnace\n\nIt opens here.";
        const std::string head = page == 0 ? "" : page <= 3 ? "SAND" : "THE FURNACE";
        printed.push_back((head.empty() ? "" : head + "\n\n") + body + "\n\n" + n_of(page + 1));
        bodies.push_back(body);
    }
    EXPECT_EQ(texts_of(preprocess_ocr_pages(pages_of(printed))), each_page_alone(bodies))
        << "sections begun low";
}

// What a random book is made of: its chapters' lengths, its furniture and the lines of its pages.
// A chapter whose title begins with a word of roman letters or of digits that is no number:
// the title is not read as a label and the rest, so a line that opens the chapter's pages and
// equals that rest (or the line below the heading) is body. The chapters after it are headed as
// books head them, and their heads go.
TEST(PdfEdgeBodies, ATitleWhoseFirstWordOnlyLooksLikeANumberIsNoLabel) {
    struct Title {
        std::string heading;
        std::string opening;  // opens each of the chapter's pages
    };
    const std::vector<Title> titles = {
        {"Vivid", "Yes."},           {"Mild", "Yes."},
        {"Civil War", "War"},        {"Dim Light", "Light"},
        {"Lead Glass", "ead Glass"}, {"Vivid", "Lead Glass"},
        {"12345 Stars", "5 Stars"},  {"1984x", "x"},
    };
    for (const Title& title : titles) {
        std::vector<std::string> printed;
        std::vector<std::string> bodies;
        for (std::size_t page = 0; page < 12; ++page) {
            const std::size_t chapter = page / 4;
            std::string body = "The text of page " + n_of(page + 1) + " stands here.";
            if (chapter == 0) body = title.opening + "\n\n" + body;
            if (page == 0) body = "# " + title.heading + "\n\n" + body;
            if (page == 4) body = "# Chapter 2: The Furnace\n\n" + body;
            if (page == 8) body = "# III. Cold Glass\n\n" + body;
            const std::string head = page % 4 == 0 || chapter == 0 ? ""
                                     : chapter == 1                ? "THE FURNACE"
                                                                   : "COLD GLASS";
            printed.push_back((head.empty() ? "" : head + "\n\n") + body + "\n\n" + n_of(page + 1));
            bodies.push_back(body);
        }
        EXPECT_EQ(texts_of(preprocess_ocr_pages(pages_of(printed))), each_page_alone(bodies))
            << title.heading << " / " << title.opening;
    }
}

struct RandomBook {
    std::vector<std::string> printed;
    std::vector<std::string> bodies;
    std::vector<std::vector<std::string>> furniture;  // by page, its head and foot
    bool plain = true;                                // whether the furniture shows plainly enough to go
};

enum class Kind { Novel, Textbook };

const std::vector<std::string> vocabulary = {"sand", "glass", "furnace", "blew",  "the",   "a",     "of",
                                             "and",  "into",  "light",   "cold",  "river", "night", "she",
                                             "he",   "said",  "slowly",  "green", "kiln",  "ash",   "was"};

std::string sentence(std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> word(0, vocabulary.size() - 1);
    std::uniform_int_distribution<int> length(4, 14);
    std::string text = "It";
    for (int i = length(random); i > 0; --i) text += " " + vocabulary[word(random)];
    return text + ".";
}

// A block of the body: prose, and the short lines a novel or a textbook brings.
std::string block(Kind kind, std::mt19937& random, std::size_t page, std::size_t& counter) {
    static const std::vector<std::string> dialogue = {
        "Yes.", "No.", "Why?", "Nothing was lost", "\"Come.\"", "She laughed.", "Never.", "Where?"};
    static const std::vector<std::string> labels = {"Example", "Solution", "Key points", "Answer",
                                                    "Question"};
    std::uniform_int_distribution<int> choice(0, 9);
    const int pick = choice(random);
    if (pick < 4) return sentence(random) + " " + sentence(random);
    if (kind == Kind::Novel) {
        if (pick < 8) return dialogue[static_cast<std::size_t>(choice(random)) % dialogue.size()];
        return pick == 8 ? n_of(1900 + choice(random) * 11) : "- " + sentence(random);
    }
    switch (pick) {
        case 4:
            return labels[static_cast<std::size_t>(choice(random)) % labels.size()];
        case 5:
            return "Exercise " + n_of(++counter);
        case 6:
            return "Figure " + n_of(page + 1);
        case 7:
            return n_of(static_cast<std::size_t>(choice(random)) * 7 + 3);
        case 8:
            return "```\nfor glass in furnace:\n    melt(glass)\n```";
        default:
            return "1. " + sentence(random);
    }
}

RandomBook random_book(Kind kind, std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> chapter_pages(4, 12);
    std::uniform_int_distribution<int> style(0, 4);
    std::uniform_int_distribution<int> blocks(2, 6);
    const int furniture = style(random);
    const std::size_t chapters = std::uniform_int_distribution<std::size_t>(2, 4)(random);
    static const std::vector<std::string> titles = {"Sand and Fire", "The Furnace", "Nothing Was Lost",
                                                    "Green Ash"};
    RandomBook book;
    std::size_t counter = 0;
    std::size_t page = 0;
    std::array<std::size_t, 2> headed{};  // pages under a head, by parity
    std::array<std::size_t, 2> parity_pages{};
    for (std::size_t chapter = 0; chapter < chapters; ++chapter) {
        const std::size_t length = chapter_pages(random);
        // The chapter's title heads its odd pages but the first: on two of them at least, and on
        // half the chapter's pages or of its odd ones.
        const std::size_t odd = (page + length) / 2 - page / 2;
        const std::size_t titled = odd - (page % 2 == 1 ? 1 : 0);
        if (furniture == 2 || furniture == 3)
            book.plain = book.plain && titled >= 2 && (titled >= (length + 1) / 2 || titled >= (odd + 1) / 2);
        for (std::size_t in_chapter = 0; in_chapter < length; ++in_chapter, ++page) {
            std::vector<std::string> body;
            if (in_chapter == 0) body.push_back("# Chapter " + n_of(chapter + 1) + ": " + titles[chapter]);
            for (int i = blocks(random); i > 0; --i) body.push_back(block(kind, random, page, counter));
            const std::string text = joined(body, "\n\n");
            const std::string n = n_of(page + 1);
            std::string head;
            std::string foot;
            switch (furniture) {
                case 0:
                    break;
                case 1:
                    head = "A HISTORY OF GLASS";
                    foot = n;
                    break;
                case 2:
                    head = page % 2 == 0 ? n + "    A HISTORY OF GLASS" : titles[chapter] + "    " + n;
                    break;
                case 3:
                    head = page % 2 == 0 ? "A HISTORY OF GLASS" : titles[chapter];
                    foot = "- " + n + " -";
                    break;
                default:
                    foot = "Page " + n + " of 90";
                    break;
            }
            // A chapter's first page carries no head, only its number.
            if (in_chapter == 0 && !head.empty()) {
                head.clear();
                if (foot.empty()) foot = n;
            }
            book.printed.push_back((head.empty() ? "" : head + "\n\n") + text +
                                   (foot.empty() ? "" : "\n\n" + foot));
            book.bodies.push_back(text);
            book.furniture.push_back({head, foot});
            ++parity_pages[page % 2];
            if (!head.empty()) ++headed[page % 2];
        }
    }
    // The book's head on the even pages: on half of them, and three at least.
    if (furniture == 2 || furniture == 3)
        book.plain = book.plain && headed[0] >= std::max<std::size_t>(3, (parity_pages[0] + 1) / 2);
    // A chapter's title that a line of dialogue repeats inside the bodies is body wherever it stands.
    for (const auto& edges : book.furniture)
        book.plain = book.plain && !stands_inside_bodies(book.bodies, edges[0]);
    return book;
}

std::vector<std::string> words_of(const std::vector<std::string>& pages) {
    std::vector<std::string> words;
    for (const auto& page : pages) {
        std::istringstream stream(page);
        for (std::string word; stream >> word;) words.push_back(word);
    }
    return words;
}

// Every line of the bodies stays, once and in its place, in novels with short lines of dialogue
// and in textbooks with labels, numbers and code; and where it shows plainly, every line of the
// furniture goes.
TEST(PdfEdgeBodies, RandomNovelsAndTextbooksKeepEveryBodyWord) {
    std::mt19937 random(20261217);
    std::size_t plain = 0;
    for (const Kind kind : {Kind::Novel, Kind::Textbook})
        for (std::size_t count = 0; count < 300; ++count) {
            const RandomBook book = random_book(kind, random);
            SCOPED_TRACE((kind == Kind::Novel ? "novel " : "textbook ") + n_of(count) +
                         ", page 2 as printed:\n" + book.printed[1]);
            const std::vector<std::string> cleaned = texts_of(preprocess_ocr_pages(pages_of(book.printed)));
            const std::vector<std::string> bare = each_page_alone(book.bodies);
            ASSERT_EQ(cleaned.size(), bare.size());
            for (std::size_t page = 0; page < cleaned.size(); ++page)
                if (cleaned[page] != bare[page]) {
                    ASSERT_EQ(without_furniture_left(cleaned[page], book.furniture[page]), bare[page])
                        << "page " << page + 1;
                }
            if (!book.plain) continue;
            ASSERT_EQ(words_of(cleaned), words_of(bare));
            ++plain;
        }
    EXPECT_GT(plain, 450U);
}

// Through every pass to the book: a random textbook under its furniture makes the book of its
// bodies, and the book passes epubcheck.
TEST(PdfEdgeBodies, TheBookOfARandomTextbookIsTheBookOfItsBodies) {
    std::mt19937 random(7);
    const RandomBook book = random_book(Kind::Textbook, random);
    expect_book_of_bodies(book.printed, book.bodies, "Glass");
}

}  // namespace
}  // namespace converter_core::pdf
