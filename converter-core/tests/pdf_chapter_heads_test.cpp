// Novels whose even pages carry the book's head and whose odd pages carry the chapter's title,
// the chapters headed as books head them: a label with a number word and the title ("Chapter One:
// The Cold Furnace", in the languages of the readers), a label in capitals over the title, a
// numbered title whose recto heads read like a list item ("1. THE COLD FURNACE    19"). Chapters
// of four pages that show their title once, formulas broken over the pages and notes: the
// cleaned pages are the bodies alone. Where no heading ties the odd pages' heads to a chapter,
// the book's own head goes all the same and the chapters' titles stay.

#include <gtest/gtest.h>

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

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// How a chapter opens, from its number counted from 0 and its title; `tied` when the opening is
// a heading the heads can be tied to.
struct Opening {
    std::string name;
    std::string (*of)(std::size_t chapter, const std::string& title);
    bool tied;
};

const std::vector<Opening>& openings() {
    static const std::vector<Opening> all = {
        {"a label with a number word and the title",
         [](std::size_t c, const std::string& t) {
             return "# Chapter " + std::array<std::string, 4>{"One", "Two", "Three", "Four"}[c] + ": " + t;
         },
         true},
        {"a label in capitals over the title",
         [](std::size_t c, const std::string& t) {
             return "# CHAPTER " + std::array<std::string, 4>{"ONE", "TWO", "THREE", "FOUR"}[c] + "\n\n" + t;
         },
         true},
        {"a numbered title",
         [](std::size_t c, const std::string& t) { return "# " + n_of(c + 1) + ". " + t; }, true},
        {"German labels",
         [](std::size_t c, const std::string& t) {
             return "# Kapitel " + std::array<std::string, 4>{"Eins", "Zwei", "Drei", "Vier"}[c] + ": " + t;
         },
         true},
        {"German ordinals before the label",
         [](std::size_t c, const std::string& t) {
             return "# " + std::array<std::string, 4>{"Erstes", "Zweites", "Drittes", "Viertes"}[c] +
                    " Kapitel\n\n" + t;
         },
         true},
        {"Spanish labels",
         [](std::size_t c, const std::string& t) {
             return "# Cap\u00EDtulo " + std::array<std::string, 4>{"Uno", "Dos", "Tres", "Cuatro"}[c] +
                    ". " + t;
         },
         true},
        {"French ordinals",
         [](std::size_t c, const std::string& t) {
             return "# Chapitre " +
                    std::array<std::string, 4>{"premier", "deuxi\u00E8me", "troisi\u00E8me",
                                               "quatri\u00E8me"}[c] +
                    " : " + t;
         },
         true},
        {"Russian labels",
         [](std::size_t c, const std::string& t) {
             return "# \u0413\u043B\u0430\u0432\u0430 " +
                    std::array<std::string, 4>{"\u043F\u0435\u0440\u0432\u0430\u044F",
                                               "\u0432\u0442\u043E\u0440\u0430\u044F",
                                               "\u0442\u0440\u0435\u0442\u044C\u044F",
                                               "\u0447\u0435\u0442\u0432\u0451\u0440\u0442\u0430\u044F"}[c] +
                    "\n\n" + t;
         },
         true},
        {"Chinese labels",
         [](std::size_t c, const std::string& t) {
             return "# \u7B2C" + std::array<std::string, 4>{"\u4E00", "\u4E8C", "\u4E09", "\u56DB"}[c] +
                    "\u7AE0 " + t;
         },
         true},
        {"labels that are no heading",
         [](std::size_t c, const std::string& t) {
             return "CHAPTER " + std::array<std::string, 4>{"ONE", "TWO", "THREE", "FOUR"}[c] + "\n\n" + t;
         },
         false},
    };
    return all;
}

enum class Recto { Title, TitleWithNumber, NumberedTitleWithNumber };
enum class Verso { BookHead, BookHeadWithNumber };

struct Row {
    const Opening* opening;
    Recto recto;
    Verso verso;
    bool title_page;  // the chapters open on odd pages
    std::size_t chapter_pages;
    const Split* split;
    bool notes;
};

std::string describe(const Row& row) {
    static const std::array<const char*, 3> rectos = {"recto titles", "recto titles with numbers",
                                                      "recto numbered titles with numbers"};
    return row.opening->name + ", " + rectos[static_cast<std::size_t>(row.recto)] +
           (row.verso == Verso::BookHead ? ", verso head" : ", verso head with number") +
           (row.title_page ? ", a title page, " : ", ") + n_of(row.chapter_pages) + "-page chapters, " +
           (row.split ? row.split->name : "no formula") + (row.notes ? ", notes" : "");
}

const std::array<std::string, 4> titles = {"The Cold Furnace", "Green Ash", "Nothing of Sand",
                                           "The River Kiln"};

struct Book {
    std::vector<std::string> printed;
    std::vector<std::string> cleaned;  // as the clean-up must leave the printed pages
};

// Four chapters; a formula is broken at every page break inside a chapter.
Book book_of(const Row& row) {
    Book book;
    std::size_t page = 0;
    if (row.title_page) {
        book.printed.push_back("A History of Glass\n\nSmith and Jones");
        book.cleaned.push_back(book.printed.back());
        ++page;
    }
    for (std::size_t chapter = 0; chapter < titles.size(); ++chapter)
        for (std::size_t in = 0; in < row.chapter_pages; ++in, ++page) {
            const std::string k = n_of(page);
            std::vector<std::string> blocks;
            if (in == 0) blocks.push_back(row.opening->of(chapter, titles[chapter]));
            if (row.split && in > 0) blocks.push_back(row.split->after(n_of(page - 1)));
            blocks.push_back("The text of page " + n_of(page + 1) + (row.notes ? "[^" + k + "]" : "") +
                             " stands here.");
            blocks.push_back("More of page " + n_of(page + 1) + " follows.");
            if (row.split && in + 1 < row.chapter_pages) blocks.push_back(row.split->before(k));
            if (row.notes) blocks.push_back("[^" + k + "]: The note of page " + n_of(page + 1) + ".");
            const std::string body = joined(blocks, "\n\n");
            const std::string n = n_of(page + 1);
            const std::string title = upper(titles[chapter]);
            std::string head;
            if (in > 0 && page % 2 == 0)
                head = row.verso == Verso::BookHead ? "A HISTORY OF GLASS" : n + "    A HISTORY OF GLASS";
            if (in > 0 && page % 2 == 1)
                head = row.recto == Recto::Title             ? title
                       : row.recto == Recto::TitleWithNumber ? title + "    " + n
                                                             : n_of(chapter + 1) + ". " + title + "    " + n;
            const bool numbered = head.find(n) != std::string::npos;
            book.printed.push_back((head.empty() ? "" : head + "\n\n") + body + (numbered ? "" : "\n\n" + n));
            // Heads no heading ties to a chapter stay; the page number each carries goes only where
            // the head does.
            const bool recto_stays = !row.opening->tied && page % 2 == 1 && !head.empty();
            book.cleaned.push_back(recto_stays ? head + "\n\n" + body : body);
        }
    return book;
}

TEST(PdfChapterHeads, TheBookHeadAndTheChaptersTitlesGoHoweverTheChaptersAreHeaded) {
    std::vector<const Split*> breaks = {nullptr};
    for (const Split& split : splits()) breaks.push_back(&split);
    std::size_t rows = 0;
    for (const Opening& opening : openings())
        for (const Recto recto : {Recto::Title, Recto::TitleWithNumber, Recto::NumberedTitleWithNumber})
            for (const Verso verso : {Verso::BookHead, Verso::BookHeadWithNumber})
                for (const bool title_page : {false, true})
                    for (const std::size_t chapter_pages : {4, 5, 8})
                        for (const Split* split : breaks) {
                            const bool notes = rows % 2 == 1;
                            const Row row{&opening, recto, verso, title_page, chapter_pages, split, notes};
                            // Untied heads that carry the number keep it: the page then shows its
                            // number twice, a case of its own.
                            if (!opening.tied && recto != Recto::Title) continue;
                            // Chapters that show their untied title once carry no line of their
                            // own that repeats: the book's head is then a line of one parity alone.
                            if (!opening.tied && title_page && chapter_pages == 4) continue;
                            SCOPED_TRACE(describe(row));
                            const Book book = book_of(row);
                            ASSERT_EQ(texts_of(preprocess_ocr_pages(pages_of(book.printed))),
                                      each_page_alone(book.cleaned))
                                << "page 3 as printed:\n"
                                << book.printed[2];
                            ++rows;
                        }
    EXPECT_GT(rows, 1500U);
}

}  // namespace
}  // namespace converter_core::pdf
