// Page numbers as printed books print them, generated from their parts over bodies that break a
// formula at every second page break and carry notes: the number at both edges of a page (a head
// that carries it over a foot that carries it too), runs of numbers broken by unnumbered plates or
// by a page missing from the scan, and the forms of more layouts and languages ("3-12", "A–12",
// "[ 12 ]", "Strona 12 z 80", "12 ページ", "第 12 页 共 80 页" and their kin). The furniture goes;
// numbers, labels and lines that only look like page numbers stay. Then random books of seven
// kinds under random furniture of these shapes keep every body line once, in its place, and the
// book of printed pages whose sentences run over the page breaks is the book of their bodies.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "checked_pdf_book.hpp"
#include "conversion_run.hpp"
#include "engine/pdf/preprocessor.hpp"
#include "engine/pdf/text_lines.hpp"
#include "engine/pdf/text_passes.hpp"
#include "formula_splits.hpp"
#include "ocr_test_pages.hpp"

namespace converter_core::pdf {
namespace {

std::string n_of(long value) {
    return std::to_string(value);
}

// Each body cleaned as the only page of its book: its notes gone, every line kept.
std::vector<std::string> each_alone(const std::vector<std::string>& bodies) {
    std::vector<std::string> cleaned;
    cleaned.reserve(bodies.size());
    for (const std::string& body : bodies)
        cleaned.push_back(preprocess_ocr_pages({{0, body, {}}})[0].markdown);
    return cleaned;
}

// How the pages count: the number printed on the page at a position, none on a plate.
enum class Numbering { Continuous, PlatesUncounted, PlatesCounted, MissingEarly, MissingMiddle };

bool is_plate(Numbering numbering, std::size_t page) {
    return (numbering == Numbering::PlatesUncounted || numbering == Numbering::PlatesCounted) &&
           (page == 4 || page == 5);
}

std::optional<long> printed_number(Numbering numbering, std::size_t pages, std::size_t page) {
    const auto p = static_cast<long>(page);
    if (is_plate(numbering, page)) return std::nullopt;
    switch (numbering) {
        case Numbering::PlatesUncounted:
            return p < 4 ? p + 11 : p + 9;
        case Numbering::MissingEarly:
            return p < 3 ? p + 11 : p + 12;
        case Numbering::MissingMiddle:
            return p < static_cast<long>(pages / 2) ? p + 11 : p + 12;
        default:
            return p + 11;
    }
}

const char* name_of(Numbering numbering) {
    static const std::array<const char*, 5> names = {"numbers on every page", "two plates not counted",
                                                     "two plates counted", "a page missing early",
                                                     "a page missing in the middle"};
    return names[static_cast<std::size_t>(numbering)];
}

// A page number in one of the forms books print, for the page's number and position.
struct Form {
    std::string name;
    std::string (*shown)(long number, std::size_t page);
};

const std::vector<Form>& forms() {
    static const std::vector<Form> all = {
        {"chapter and page", [](long n, std::size_t) { return "3-" + n_of(n); }},
        {"chapter and page, counted anew in each chapter",
         [](long n, std::size_t page) {
             return page < 6 ? "2-" + n_of(n - 10) : "3-" + n_of(static_cast<long>(page) - 5);
         }},
        {"page word, chapter and page", [](long n, std::size_t) { return "Page 3-" + n_of(n); }},
        {"appendix letter and en dash", [](long n, std::size_t) { return "A\u2013" + n_of(n); }},
        {"roman chapter and page", [](long n, std::size_t) { return "IV-" + n_of(n); }},
        {"spaced brackets", [](long n, std::size_t) { return "[ " + n_of(n) + " ]"; }},
        {"spaced parentheses", [](long n, std::size_t) { return "( " + n_of(n) + " )"; }},
        {"lenticular brackets", [](long n, std::size_t) { return "\u3010" + n_of(n) + "\u3011"; }},
        {"Polish", [](long n, std::size_t) { return "Strona " + n_of(n) + " z 80"; }},
        {"Polish, short", [](long n, std::size_t) { return "Str. " + n_of(n); }},
        {"Swedish", [](long n, std::size_t) { return "Sida " + n_of(n) + " av 80"; }},
        {"Danish", [](long n, std::size_t) { return "Side " + n_of(n) + " af 80"; }},
        {"Dutch", [](long n, std::size_t) { return "Blz. " + n_of(n); }},
        {"Croatian", [](long n, std::size_t) { return "Stranica " + n_of(n) + " od 80"; }},
        {"Turkish", [](long n, std::size_t) { return "Sayfa " + n_of(n) + " / 80"; }},
        {"Japanese", [](long n, std::size_t) { return n_of(n) + " \u30DA\u30FC\u30B8"; }},
        {"Japanese with the count", [](long n, std::size_t) { return n_of(n) + " / 80 \u30DA\u30FC\u30B8"; }},
        {"Chinese with the count",
         [](long n, std::size_t) { return "\u7B2C " + n_of(n) + " \u9875 \u5171 80 \u9875"; }},
        {"Chinese, traditional", [](long n, std::size_t) { return "\u7B2C" + n_of(n) + "\u9801"; }},
        {"Korean", [](long n, std::size_t) { return n_of(n) + "\uCABD"; }},
    };
    return all;
}

// What a page prints at its edges, from its number and position ("" for nothing).
struct Printing {
    std::string name;
    std::string (*head)(long number, std::size_t page);
    std::string (*foot)(long number, std::size_t page);
};

// Books that print the page's number at both edges.
const std::vector<Printing>& both_edges() {
    static const std::vector<Printing> all = {
        {"a report: a head with the number over a foot with it",
         [](long n, std::size_t) { return "ANNUAL REPORT 2024    " + n_of(n); },
         [](long n, std::size_t) { return "Page " + n_of(n) + " of 40"; }},
        {"a legal code: numbered heads by parity over a framed number",
         [](long n, std::size_t page) {
             return page % 2 == 0 ? n_of(n) + "    CIVIL CODE" : "BOOK TWO \u00B7 OBLIGATIONS    " + n_of(n);
         },
         [](long n, std::size_t) { return "- " + n_of(n) + " -"; }},
        {"the number alone at the top and framed at the foot", [](long n, std::size_t) { return n_of(n); },
         [](long n, std::size_t) { return "- " + n_of(n) + " -"; }},
        {"a journal's head with the number over the number alone",
         [](long n, std::size_t) { return "JOURNAL OF GLASS    " + n_of(n); },
         [](long n, std::size_t) { return n_of(n); }},
    };
    return all;
}

enum class Place { Foot, Top, EndOfHead };

struct Layout {
    std::size_t pages;
    Numbering numbering;
    const Printing* printing;  // or a form at a place
    const Form* form;
    Place place;
    bool notes;
    const Split* split;
};

std::string describe(const Layout& layout) {
    static const std::array<const char*, 3> places = {"alone at the foot", "alone at the top",
                                                      "at the end of a head"};
    return n_of(static_cast<long>(layout.pages)) + " pages, " + name_of(layout.numbering) + ", " +
           (layout.printing ? layout.printing->name
                            : layout.form->name + " " + places[static_cast<std::size_t>(layout.place)]) +
           (layout.notes ? ", notes, " : ", no notes, ") + layout.split->name;
}

using Lines = std::vector<std::string>;

// A page's body with the lines `extra` gives it above and below its sentence. A formula is broken
// after each even page whose next page is a page of text; plates show a picture's caption.
template <typename ExtraLines>
std::string body_of(std::size_t pages, Numbering numbering, bool notes, const Split& split, std::size_t page,
                    ExtraLines extra) {
    if (is_plate(numbering, page))
        return "Plate " + n_of(static_cast<long>(page)) + ": the furnace at Murano.";
    const std::string n = n_of(static_cast<long>(page + 1));
    const auto text_page = [&](std::size_t at) { return at < pages && !is_plate(numbering, at); };
    const auto [top, foot] = extra(page);
    std::vector<std::string> blocks;
    if (page % 2 == 1 && page > 0 && text_page(page - 1)) blocks.push_back(split.after(n_of(page - 1)));
    blocks.insert(blocks.end(), top.begin(), top.end());
    blocks.push_back("Text of page " + n + (notes ? "[^" + n + "]" : "") + " stands here.");
    blocks.insert(blocks.end(), foot.begin(), foot.end());
    if (page % 2 == 0 && text_page(page + 1)) blocks.push_back(split.before(n_of(page)));
    if (notes) blocks.push_back("[^" + n + "]: The note of page " + n + ".");
    return joined(blocks, "\n\n");
}

std::pair<Lines, Lines> no_extra_lines(std::size_t) {
    return {};
}

// The page's head and foot: none on a plate.
std::pair<std::string, std::string> furniture_of(const Layout& layout, std::size_t page) {
    const std::optional<long> number = printed_number(layout.numbering, layout.pages, page);
    if (!number) return {};
    if (layout.printing) return {layout.printing->head(*number, page), layout.printing->foot(*number, page)};
    const std::string shown = layout.form->shown(*number, page);
    switch (layout.place) {
        case Place::Foot:
            return {"", shown};
        case Place::Top:
            return {shown, ""};
        default:
            return {"JOURNAL OF GLASS    " + shown, ""};
    }
}

std::string printed(const std::pair<std::string, std::string>& furniture, const std::string& body) {
    return (furniture.first.empty() ? "" : furniture.first + "\n\n") + body +
           (furniture.second.empty() ? "" : "\n\n" + furniture.second);
}

std::vector<Layout> layouts() {
    std::vector<Layout> all;
    const auto add = [&](std::size_t pages, Numbering numbering, const Printing* printing, const Form* form,
                         Place place) {
        for (const bool notes : {false, true})
            for (const Split& split : splits())
                all.push_back({pages, numbering, printing, form, place, notes, &split});
    };
    const std::vector<std::pair<std::size_t, Numbering>> numberings = {
        {6, Numbering::Continuous},       {6, Numbering::MissingMiddle},  {12, Numbering::Continuous},
        {12, Numbering::PlatesUncounted}, {12, Numbering::PlatesCounted}, {12, Numbering::MissingEarly},
        {12, Numbering::MissingMiddle}};
    for (const auto& [pages, numbering] : numberings) {
        for (const Printing& printing : both_edges()) add(pages, numbering, &printing, nullptr, Place::Foot);
        for (const Form& form : forms())
            for (const Place place : {Place::Foot, Place::Top, Place::EndOfHead})
                add(pages, numbering, nullptr, &form, place);
    }
    return all;
}

// Reports and codes that print the number at both edges, books whose numbering plates or a
// missing page break into stretches (two of equal length among them), and every form: all of
// their furniture goes and every line of the bodies stays, once, in its place.
TEST(PdfPageNumberRuns, NumbersAtBothEdgesInStretchesAndInEveryFormGo) {
    const std::vector<Layout> rows = layouts();
    for (const Layout& layout : rows) {
        SCOPED_TRACE(describe(layout));
        std::vector<std::string> pages;
        std::vector<std::string> bodies;
        for (std::size_t page = 0; page < layout.pages; ++page) {
            bodies.push_back(
                body_of(layout.pages, layout.numbering, layout.notes, *layout.split, page, no_extra_lines));
            pages.push_back(printed(furniture_of(layout, page), bodies.back()));
        }
        ASSERT_EQ(texts_of(preprocess_ocr_pages(pages_of(pages))), each_alone(bodies))
            << "page 2 as printed:\n"
            << pages[1];
    }
    EXPECT_EQ(rows.size(), 7U * (both_edges().size() + 3U * forms().size()) * 2U * splits().size());
}

// Lines of the body that look like page numbers or carry a number counting with the pages.
struct LookAlike {
    std::string name;
    std::pair<Lines, Lines> (*lines)(std::size_t page, std::optional<long> number);
};

const std::vector<LookAlike>& look_alikes() {
    static const std::vector<LookAlike> all = {
        {"labels with numbers counting with the pages",
         [](std::size_t page, std::optional<long>) {
             const std::string n = n_of(static_cast<long>(page + 1));
             return std::pair<Lines, Lines>{{"Exercise " + n}, {"Figure " + n, "Question " + n}};
         }},
        {"answers and a year alone",
         [](std::size_t page, std::optional<long>) {
             static const std::array<const char*, 4> answers = {"40", "43", "17", "91"};
             return std::pair<Lines, Lines>{{answers[page % 4]}, {"It happened in the year", "1984"}};
         }},
        {"a reference mark and scores in the forms of page numbers",
         [](std::size_t page, std::optional<long>) {
             static const std::array<const char*, 4> scores = {"3-1", "2-2", "0-4", "1-0"};
             return std::pair<Lines, Lines>{{"[ 7 ]"}, {scores[page % 4]}};
         }},
        {"a record's sides, chapters and days counting with the pages",
         [](std::size_t page, std::optional<long>) {
             const std::string n = n_of(static_cast<long>(page + 1));
             return std::pair<Lines, Lines>{{"Side " + n, "\u7B2C " + n + " \u7AE0"}, {"Day " + n}};
         }},
        {"the page's own number once more on one page",
         [](std::size_t page, std::optional<long> number) {
             return std::pair<Lines, Lines>{{page == 2 && number ? n_of(*number) : "Notes"}, {}};
         }},
    };
    return all;
}

struct PlainFurniture {
    std::string name;
    Numbering numbering;
    std::pair<std::string, std::string> (*edges)(long number, std::size_t page);
};

const std::vector<PlainFurniture>& plain_furniture() {
    static const std::vector<PlainFurniture> all = {
        {"none", Numbering::Continuous,
         [](long, std::size_t) { return std::pair<std::string, std::string>{}; }},
        {"a report's number at both edges", Numbering::Continuous,
         [](long n, std::size_t) {
             return std::pair<std::string, std::string>{"ANNUAL REPORT 2024    " + n_of(n),
                                                        "Page " + n_of(n) + " of 40"};
         }},
        {"a code's numbered heads by parity over a framed number", Numbering::MissingMiddle,
         [](long n, std::size_t page) {
             return std::pair<std::string, std::string>{
                 page % 2 == 0 ? n_of(n) + "    CIVIL CODE" : "BOOK TWO \u00B7 OBLIGATIONS    " + n_of(n),
                 "- " + n_of(n) + " -"};
         }},
        {"a book's head over numbers that plates interrupt", Numbering::PlatesUncounted,
         [](long n, std::size_t) {
             return std::pair<std::string, std::string>{"A LIFE IN GLASS", n_of(n)};
         }},
        {"Polish page numbers with a page missing", Numbering::MissingEarly,
         [](long n, std::size_t) {
             return std::pair<std::string, std::string>{"", "Strona " + n_of(n) + " z 80"};
         }},
        {"chapter and page numbers", Numbering::Continuous,
         [](long n, std::size_t) {
             return std::pair<std::string, std::string>{"", "3-" + n_of(n)};
         }},
    };
    return all;
}

// Lines that only look like page numbers stay, under no furniture and under furniture of every
// shape above, which goes.
TEST(PdfPageNumberRuns, WhatOnlyLooksLikeAPageNumberStays) {
    constexpr std::size_t pages = 12;
    std::size_t rows = 0;
    for (const LookAlike& look_alike : look_alikes())
        for (const PlainFurniture& furniture : plain_furniture())
            for (const bool notes : {false, true})
                for (const Split& split : splits()) {
                    SCOPED_TRACE(look_alike.name + " under " + furniture.name + (notes ? ", notes, " : ", ") +
                                 split.name);
                    std::vector<std::string> printed_pages;
                    std::vector<std::string> bodies;
                    for (std::size_t page = 0; page < pages; ++page) {
                        const std::optional<long> number = printed_number(furniture.numbering, pages, page);
                        bodies.push_back(
                            body_of(pages, furniture.numbering, notes, split, page,
                                    [&](std::size_t at) { return look_alike.lines(at, number); }));
                        printed_pages.push_back(printed(
                            number ? furniture.edges(*number, page) : std::pair<std::string, std::string>{},
                            bodies.back()));
                    }
                    ASSERT_EQ(texts_of(preprocess_ocr_pages(pages_of(printed_pages))), each_alone(bodies))
                        << "page 3 as printed:\n"
                        << printed_pages[2];
                    ++rows;
                }
    EXPECT_EQ(rows, look_alikes().size() * plain_furniture().size() * 2U * splits().size());
}

enum class Kind { Novel, Textbook, Memoir, LegalCode, ExamPaper, Minutes, Interview };

const std::array<const char*, 7> kind_names = {"novel",      "textbook", "memoir",   "legal code",
                                               "exam paper", "minutes",  "interview"};

const std::vector<std::string> words = {"sand", "glass", "furnace", "blew", "the",   "a",     "of",
                                        "and",  "into",  "light",   "cold", "court", "shall", "vote",
                                        "she",  "said",  "slowly",  "kiln", "ash",   "was",   "held"};

std::string sentence(std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
    std::string text = "It";
    for (int i = std::uniform_int_distribution<int>(4, 12)(random); i > 0; --i)
        text += " " + words[word(random)];
    return text + ".";
}

// A block of a book's body: prose, and the short lines and numbers its kind brings.
std::string block_of(Kind kind, std::mt19937& random, std::size_t page, std::size_t& counter) {
    const int pick = std::uniform_int_distribution<int>(0, 9)(random);
    if (pick < 4) return sentence(random) + " " + sentence(random);
    const std::string count = n_of(static_cast<long>(++counter));
    const std::string small = n_of(std::uniform_int_distribution<long>(1, 60)(random));
    const std::string at_page = n_of(static_cast<long>(page + 1));
    const auto one_of = [&](std::vector<std::string> lines) {
        return lines[static_cast<std::size_t>(pick - 4)];
    };
    switch (kind) {
        case Kind::Novel:
            return one_of({"Yes.", "No.", "\"Come.\"", "Never.", "1914", "- " + sentence(random)});
        case Kind::Textbook:
            return one_of({"Key points", "Exercise " + count, "Figure " + at_page, small,
                           "```\nfor glass in furnace:\n    melt(glass)\n```", "1. " + sentence(random)});
        case Kind::Memoir:
            return one_of(
                {"12 March 1962", "1962", "Murano, 1962", "Plate " + count, small, "\"Never,\" she said."});
        case Kind::LegalCode:
            return one_of({"Article " + count, "(1) " + sentence(random), "\u00A7 " + count,
                           "Section " + count + ".", "(a) " + sentence(random), "Repealed."});
        case Kind::ExamPaper:
            return one_of(
                {"Question " + count, "(5 marks)", small, "Answer: " + small, "Total: 40 marks", "Solution"});
        case Kind::Minutes:
            return one_of({"Item " + count + ": " + sentence(random), "Present: Ann, Bo and Cy.", "Vote: 7-2",
                           "7-2", "10:30", "Carried."});
        case Kind::Interview:
            return one_of({"SMITH: " + sentence(random), "Q: " + sentence(random), "A: " + sentence(random),
                           "[laughs]", "JONES: Yes.", small});
    }
    return {};
}

struct RandomBook {
    std::vector<std::string> printed;
    std::vector<std::string> bodies;
    std::vector<std::pair<std::string, std::string>> furniture;  // by page
    bool plain = true;  // whether all of it shows plainly enough to go
};

// A random book of the kind: chapters of four to ten pages, a gap in the numbering after some
// chapters (plates not counted, or a page missing), and furniture of one of the shapes above.
RandomBook random_book(Kind kind, std::mt19937& random) {
    const int style = std::uniform_int_distribution<int>(0, 5)(random);
    // Any form but the table's own chapters counted anew: a book counts its chapters' pages anew
    // from its own chapters.
    std::size_t pick = std::uniform_int_distribution<std::size_t>(0, forms().size() - 2)(random);
    const Form& form = forms()[pick == 0 ? 0 : pick + 1];
    const bool chapter_pages = style == 4 && std::uniform_int_distribution<int>(0, 2)(random) == 0;
    const std::size_t chapters = std::uniform_int_distribution<std::size_t>(2, 4)(random);
    RandomBook book;
    std::size_t counter = 0;
    long number = 1;
    std::array<std::size_t, 2> headed{};
    std::array<std::size_t, 2> by_parity{};
    for (std::size_t chapter = 0; chapter < chapters; ++chapter) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(4, 10)(random);
        for (std::size_t in_chapter = 0; in_chapter < length; ++in_chapter, ++number) {
            const std::size_t page = book.printed.size();
            std::vector<std::string> blocks;
            if (in_chapter == 0)
                blocks.push_back("# Chapter " + n_of(static_cast<long>(chapter + 1)) + ": Glass");
            for (int i = std::uniform_int_distribution<int>(2, 5)(random); i > 0; --i)
                blocks.push_back(block_of(kind, random, page, counter));
            const std::string n = n_of(number);
            const std::string shown = chapter_pages ? n_of(static_cast<long>(chapter + 1)) + "-" +
                                                          n_of(static_cast<long>(in_chapter + 1))
                                                    : form.shown(number, page);
            std::pair<std::string, std::string> edges;
            switch (style) {
                case 1:
                    edges = {"GLASS AND ITS MAKERS 2024    " + n, "Page " + n + " of 90"};
                    break;
                case 2:
                    edges = {page % 2 == 0 ? n + "    CODE OF GLASS" : "TITLE II \u00B7 FURNACES    " + n,
                             "- " + n + " -"};
                    break;
                case 3:
                    edges = {"A LIFE IN GLASS", n};
                    break;
                case 4:
                    edges = {"", shown};
                    break;
                case 5:
                    edges = {"GLASS AND ITS MAKERS    " + shown, ""};
                    break;
                default:
                    break;
            }
            // A chapter's first page carries no head, only its number.
            if (in_chapter == 0 && !edges.first.empty()) {
                edges.first.clear();
                if (edges.second.empty()) edges.second = style == 5 ? shown : n;
            }
            book.bodies.push_back(joined(blocks, "\n\n"));
            book.printed.push_back(printed(edges, book.bodies.back()));
            book.furniture.push_back(edges);
            ++by_parity[page % 2];
            if (!edges.first.empty()) ++headed[page % 2];
        }
        if (chapter + 1 == chapters || std::uniform_int_distribution<int>(0, 2)(random) != 0) continue;
        if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
            ++number;  // a page missing from the scan
            continue;
        }
        for (int plate = std::uniform_int_distribution<int>(1, 2)(random); plate > 0; --plate) {
            book.bodies.push_back("Plate " + n_of(static_cast<long>(++counter)) + ": the furnace at Murano.");
            book.printed.push_back(book.bodies.back());
            book.furniture.emplace_back();
            ++by_parity[(book.printed.size() - 1) % 2];
        }
    }
    const auto half = [](std::size_t pages) { return std::max<std::size_t>(3, (pages + 1) / 2); };
    if (style == 2)
        book.plain = headed[0] >= half(by_parity[0]) && headed[1] >= half(by_parity[1]);
    else if (style == 1 || style == 3 || style == 5)
        book.plain = headed[0] + headed[1] >= half(by_parity[0] + by_parity[1]);
    return book;
}

// The page without the lines of its own furniture left at its edges.
std::string without_furniture_left(const std::string& page,
                                   const std::pair<std::string, std::string>& edges) {
    std::string_view rest = page;
    if (!edges.first.empty() && rest.starts_with(edges.first)) rest = trim(rest.substr(edges.first.size()));
    if (!edges.second.empty() && rest.ends_with(edges.second))
        rest = trim(rest.substr(0, rest.size() - edges.second.size()));
    return std::string(rest);
}

// Random books of seven kinds under random furniture keep every line of their bodies, once and in
// its place; where the furniture shows plainly, all of it goes.
TEST(PdfPageNumberRuns, RandomBooksOfEveryKindKeepEveryBodyLine) {
    std::mt19937 random(20261218);
    std::size_t plain = 0;
    std::size_t books = 0;
    for (std::size_t kind = 0; kind < kind_names.size(); ++kind)
        for (std::size_t count = 0; count < 100; ++count, ++books) {
            const RandomBook book = random_book(static_cast<Kind>(kind), random);
            SCOPED_TRACE(std::string(kind_names[kind]) + " " + n_of(static_cast<long>(count)) +
                         ", page 2 as printed:\n" + book.printed[1]);
            const std::vector<std::string> cleaned = texts_of(preprocess_ocr_pages(pages_of(book.printed)));
            const std::vector<std::string> bare = each_alone(book.bodies);
            ASSERT_EQ(cleaned.size(), bare.size());
            if (book.plain) {
                ASSERT_EQ(cleaned, bare);
                ++plain;
                continue;
            }
            for (std::size_t page = 0; page < cleaned.size(); ++page)
                ASSERT_EQ(without_furniture_left(cleaned[page], book.furniture[page]), bare[page])
                    << "page " << page + 1;
        }
    EXPECT_EQ(books, 700U);
    EXPECT_GT(plain, 500U);
}

// Books whose sentences run on over the page breaks under furniture of the shapes above: a
// report's head and foot that both carry the number, Japanese and Chinese page numbers at the
// foot. Through every pass the Markdown of the printed pages is that of the bodies, so no line of
// furniture is glued to the sentence it interrupts; the report's book passes epubcheck.
TEST(PdfPageNumberRuns, SentencesOverThePageBreaksMakeTheBookOfTheBodies) {
    struct Printed {
        std::string name;
        std::string first;   // the sentence a page ends with, cut off, before the page's count
        std::string second;  // the rest of it, opening the next page
        std::string space;   // between the two halves
        std::pair<std::string, std::string> (*edges)(long number);
    };
    const std::vector<Printed> books = {
        {"a report", "The furnace of hall ", "was lit again in the spring.", " ",
         [](long n) {
             return std::pair<std::string, std::string>{"ANNUAL REPORT 2024    " + n_of(n),
                                                        "Page " + n_of(n) + " of 8"};
         }},
        {"Japanese page numbers", "\u7089",
         "\u306E\u706B\u306F\u591C\u901A\u3057\u71C3\u3048\u3066\u3044\u305F\u3002", "",
         [](long n) {
             return std::pair<std::string, std::string>{"", n_of(n) + " \u30DA\u30FC\u30B8"};
         }},
        {"Chinese page numbers", "\u7089", "\u706B\u5F7B\u591C\u71C3\u70E7\u3002", "",
         [](long n) {
             return std::pair<std::string, std::string>{"", "\u7B2C " + n_of(n) + " \u9875 \u5171 80 \u9875"};
         }},
    };
    for (const Printed& book : books) {
        SCOPED_TRACE(book.name);
        std::vector<std::string> bodies;
        std::vector<std::string> pages;
        for (std::size_t page = 0; page < 6; ++page) {
            const std::string k = n_of(static_cast<long>(page + 1));
            std::string body =
                (page == 0 ? "# Glass\n\n" : book.second + " ") + "Part " + k + " of the text.";
            if (page + 1 < 6) body += "\n\n" + book.first + k;
            bodies.push_back(body);
            pages.push_back(printed(book.edges(static_cast<long>(page + 3)), body));
        }
        testing::ConversionRun run(false);
        const auto from_pages = run_pdf_text_passes(pages_of(pages), run.scratch.path() / "printed", {});
        const auto from_bodies = run_pdf_text_passes(pages_of(bodies), run.scratch.path() / "bodies", {});
        ASSERT_TRUE(from_pages.has_value() && from_bodies.has_value());
        EXPECT_EQ(from_pages->markdown, from_bodies->markdown);
        for (std::size_t page = 0; page + 1 < 6; ++page)
            EXPECT_NE(from_pages->markdown.find(book.first + n_of(static_cast<long>(page + 1)) + book.space +
                                                book.second),
                      std::string::npos)
                << from_pages->markdown;
        if (book.name != "a report") continue;
        const auto work = run.scratch.path() / "work";
        std::filesystem::create_directories(work);
        const auto checked = testing::checked_pdf_book(work, from_pages->markdown, "Glass", run.config);
        EXPECT_TRUE(checked.has_value()) << checked.error();
    }
}

}  // namespace
}  // namespace converter_core::pdf
