// Random books of seven kinds (novels, textbooks, memoirs, legal codes, exam papers, minutes and
// interviews), their chapters headed as books head them, under random plain furniture: a book
// head with page numbers, "Page N of M" feet, the book's head on even pages and the chapter's
// title on odd ones, or list-like numbered heads that carry the page number. Every body line
// stays once, in its place; where the furniture shows plainly, all of it goes. One book is taken
// through every pass and checked with epubcheck.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "book_of_bodies.hpp"
#include "engine/pdf/preprocessor.hpp"
#include "ocr_test_pages.hpp"
#include "plain_furniture.hpp"

namespace converter_core::pdf {
namespace {

enum class Kind { Novel, Textbook, Memoir, LegalCode, ExamPaper, Minutes, Interview };

const std::array<const char*, 7> kind_names = {"novel",      "textbook", "memoir",   "legal code",
                                               "exam paper", "minutes",  "interview"};

std::string n_of(std::size_t value) {
    return std::to_string(value);
}

std::string pick(std::mt19937& random, const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

std::string sentence(std::mt19937& random) {
    static const std::vector<std::string> words = {"sand",  "glass", "furnace", "blew", "the",   "a",
                                                   "of",    "and",   "into",    "cold", "river", "night",
                                                   "she",   "he",    "said",    "kiln", "ash",   "was",
                                                   "court", "board", "member",  "rule", "light", "green"};
    std::string text = "It";
    for (int i = std::uniform_int_distribution<int>(4, 14)(random); i > 0; --i)
        text += " " + pick(random, words);
    return text + ".";
}

// A block of the body: prose, or one of the short lines books of the kind bring.
std::string block(Kind kind, std::mt19937& random, std::size_t page, std::size_t& counter) {
    if (std::uniform_int_distribution<int>(0, 9)(random) < 4)
        return sentence(random) + " " + sentence(random);
    const std::string count = n_of(++counter);
    switch (kind) {
        case Kind::Novel:
            return pick(random, {"Yes.", "No.", "Why?", "\"Come.\"", "She laughed.", "Never.",
                                 "- " + sentence(random)});
        case Kind::Textbook:
            return pick(random, {"Example", "Key points", "Exercise " + count, "Figure " + n_of(page + 1),
                                 n_of(page * 7 + 3), "```\nfor glass in furnace:\n    melt(glass)\n```",
                                 "1. " + sentence(random)});
        case Kind::Memoir:
            return pick(random, {n_of(1900 + counter * 37 % 97), "12 May " + n_of(1940 + page % 9), "London",
                                 "Spring", "*Dear Anna,*", "Yes."});
        case Kind::LegalCode:
            return pick(random,
                        {"\u00A7 " + count, "Article " + count, "(a) " + sentence(random),
                         "Section " + count + ". Definitions", "1. " + sentence(random), "Repealed."});
        case Kind::ExamPaper:
            return pick(random, {"Question " + count, "(4 marks)", "Answer", "Solution", "Total: 40",
                                 n_of(page * 13 % 50 + 5), "1. " + sentence(random)});
        case Kind::Minutes:
            return pick(random, {"Present:", "Apologies", "J. Smith", "Item " + count + ": Budget", "Agreed.",
                                 "Action: JS", "10:30"});
        case Kind::Interview:
            // A speaker's name on its own line, then what the speaker says.
            return pick(random, {"INTERVIEWER", "MARGARET HOLT"}) + "\n\n" + sentence(random);
    }
    return sentence(random);
}

const std::array<std::string, 4> titles = {"Sand and Fire", "The Furnace", "Green Ash", "The River Kiln"};

// The chapter's heading in one of the forms books give it.
std::string heading_of(std::size_t chapter, int form) {
    static const std::array<std::string, 4> words = {"One", "Two", "Three", "Four"};
    switch (form) {
        case 0:
            return "# Chapter " + n_of(chapter + 1) + ": " + titles[chapter];
        case 1:
            return "# Chapter " + words[chapter] + ": " + titles[chapter];
        default:
            return "# " + n_of(chapter + 1) + ". " + titles[chapter];
    }
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

struct RandomBook {
    std::vector<std::string> printed;
    std::vector<std::string> bodies;
    std::vector<std::vector<std::string>> furniture;  // by page, its head and foot
    bool plain = true;                                // whether the furniture shows plainly enough to go
};

RandomBook random_book(Kind kind, std::mt19937& random) {
    const int style = std::uniform_int_distribution<int>(0, 4)(random);
    const int heading_form = std::uniform_int_distribution<int>(0, 2)(random);
    const std::size_t chapters = std::uniform_int_distribution<std::size_t>(2, 4)(random);
    RandomBook book;
    std::size_t counter = 0;
    std::size_t page = 0;
    std::array<std::size_t, 2> headed{};  // pages under a head, by parity
    std::array<std::size_t, 2> parity_pages{};
    for (std::size_t chapter = 0; chapter < chapters; ++chapter) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(4, 12)(random);
        for (std::size_t in_chapter = 0; in_chapter < length; ++in_chapter, ++page) {
            std::vector<std::string> body;
            if (in_chapter == 0) body.push_back(heading_of(chapter, style == 4 ? 2 : heading_form));
            for (int i = std::uniform_int_distribution<int>(2, 6)(random); i > 0; --i)
                body.push_back(block(kind, random, page, counter));
            const std::string n = n_of(page + 1);
            const std::string title = upper(titles[chapter]);
            std::vector<std::string> edges(2);
            switch (style) {
                case 0:
                    break;
                case 1:
                    edges = {"A HISTORY OF GLASS", n};
                    break;
                case 2:
                    edges = {"", "Page " + n + " of 90"};
                    break;
                case 3:
                    edges = {page % 2 == 0 ? "A HISTORY OF GLASS" : title, "- " + n + " -"};
                    break;
                default:
                    edges = {page % 2 == 0 ? n + "    A HISTORY OF GLASS"
                                           : n_of(chapter + 1) + ". " + title + "    " + n,
                             ""};
                    break;
            }
            // A chapter's first page carries no head, only its number.
            if (in_chapter == 0 && !edges[0].empty()) {
                edges[0].clear();
                if (edges[1].empty()) edges[1] = n;
            }
            const std::string text = joined(body, "\n\n");
            book.printed.push_back((edges[0].empty() ? "" : edges[0] + "\n\n") + text +
                                   (edges[1].empty() ? "" : "\n\n" + edges[1]));
            book.bodies.push_back(text);
            book.furniture.push_back(edges);
            ++parity_pages[page % 2];
            if (!edges[0].empty()) ++headed[page % 2];
        }
    }
    // The book's head on the even pages stands on half of them, and three at least.
    if (style >= 3) book.plain = headed[0] >= std::max<std::size_t>(3, (parity_pages[0] + 1) / 2);
    for (const auto& edges : book.furniture)
        book.plain = book.plain && !stands_inside_bodies(book.bodies, edges[0]);
    return book;
}

TEST(PdfRandomBooks, EveryBodyLineStaysOnceAndPlainFurnitureGoes) {
    std::mt19937 random(20261218);
    std::size_t plain = 0;
    std::size_t books = 0;
    for (std::size_t kind = 0; kind < kind_names.size(); ++kind)
        for (std::size_t count = 0; count < 150; ++count, ++books) {
            const RandomBook book = random_book(static_cast<Kind>(kind), random);
            SCOPED_TRACE(std::string(kind_names[kind]) + " " + n_of(count) + ", page 2 as printed:\n" +
                         book.printed[1]);
            const std::vector<std::string> cleaned = texts_of(preprocess_ocr_pages(pages_of(book.printed)));
            const std::vector<std::string> bare = each_page_alone(book.bodies);
            ASSERT_EQ(cleaned.size(), bare.size());
            for (std::size_t page = 0; page < cleaned.size(); ++page) {
                if (cleaned[page] == bare[page]) continue;
                ASSERT_FALSE(book.plain) << "page " << page + 1 << ":\n"
                                         << cleaned[page] << "\nprinted:\n"
                                         << book.printed[page];
                ASSERT_EQ(without_furniture_left(cleaned[page], book.furniture[page]), bare[page])
                    << "page " << page + 1;
            }
            if (book.plain) ++plain;
        }
    EXPECT_GT(plain, books * 3 / 4);
}

// Through every pass to the book: a random interview under its furniture makes the book of its
// bodies, and the book passes epubcheck.
TEST(PdfRandomBooks, TheBookOfARandomInterviewIsTheBookOfItsBodies) {
    std::mt19937 random(11);
    RandomBook book = random_book(Kind::Interview, random);
    while (!book.plain || book.furniture[1][0].empty()) book = random_book(Kind::Interview, random);
    expect_book_of_bodies(book.printed, book.bodies, "Holt");
}

}  // namespace
}  // namespace converter_core::pdf
