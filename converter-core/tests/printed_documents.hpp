#pragma once

// Random documents written as Markdown blocks, and the same documents printed on pages as an OCR
// service reads them back: each page's text with its furniture (heads, feet, stamps), pages broken
// between blocks or inside them (a paragraph that runs on, a listing still open, a table whose
// header comes again), blank pages, pages missing from the scan and a title page.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/pdf/ocr_pages.hpp"
#include "ocr_test_pages.hpp"

namespace converter_core::pdf {

// What a document is made of. Prose is paragraphs under chapter and section headings; the others add their
// blocks to it, or are made of units that each open a page and end one (letters, questions with their
// answers, numbered parts).
enum class Content {
    Prose,
    InlineFormulas,
    Headings,
    ListsWithStops,
    ListsOfWords,
    Quotes,
    FencedCode,
    IndentedCode,
    Tables,
    DisplayFormulas,
    Pictures,
    Letters,
    LettersSignedWithInitials,
    Questions,
    RomanParts,
    Everything
};

// The furniture printed around each page's body.
enum class Furniture {
    None,
    BookHead,            // the book's title at the head, the page number at the foot
    ChapterHead,         // the chapter's title at the head, long with the number or short
    SectionHead,         // the current section's title at the head, "3-12" at the foot
    NumberAtHead,        // the page number alone at the head
    NumberAtFoot,        // the page number alone at the foot
    NumberAtBoth,        // the same page number at both edges
    FilingStamp,         // a court filing's stamp at the head, only its page number changing
    ParityHeads,         // book title on even pages, chapter title on odd ones, numbers outside
    NumberOverTwoLines,  // the page number alone over a head of two lines, the journal and the authors
    AnyOfThem            // one of the above, chosen for each book
};

// How the document is laid on pages.
struct Paging {
    bool inside_blocks = false;  // pages may break inside paragraphs, lists, quotes, code, formulas, tables
    bool after_headings = true;  // a page may end with a heading
    bool hyphens = false;        // a compound word broken at its hyphen, "red-" over "hot"
    bool blank_pages = false;    // empty pages, or pages of white space only
    bool missing_pages = false;  // pages left out of the scan, their numbers skipped
    bool title_page = false;     // a first page naming the book and its author
};

enum class Role {
    Title,
    Chapter,
    Section,
    Paragraph,
    List,
    Quote,
    Fence,
    Indented,
    Table,
    Display,
    Picture,
    Label,  // a unit's first line: "Dear Anna,", "Question 3", "iv"
    Ending  // a unit's last line: a signature, "Yours ever, Ben"
};

struct Block {
    Role role = Role::Paragraph;
    std::vector<std::string> lines;
    bool opens_page = false;  // a chapter, a unit or what follows the title page starts a new page
    bool ends_page = false;   // a unit's last block ends its page
    std::string image;        // a picture's id
};

// Each picture is one pixel.
inline const std::string one_pixel_png =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

struct Document {
    std::vector<Block> blocks;
};

struct PrintedBook {
    std::vector<OcrPageInput> pages;
    std::size_t furnished = 0;  // pages printed with furniture
};

namespace printing {

inline std::size_t below(std::mt19937& random, std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
}

inline bool chance(std::mt19937& random, int percent) {
    return static_cast<int>(below(random, 100)) < percent;
}

inline const std::string& pick(std::mt19937& random, const std::vector<std::string>& from) {
    return from[below(random, from.size())];
}

inline const std::vector<std::string>& words() {
    static const std::vector<std::string> all = {
        "sand",   "glass",   "furnace",  "blew",        "the",      "a",          "of",
        "and",    "into",    "cold",     "river",       "night",    "she",        "he",
        "said",   "kiln",    "ash",      "was",         "crucible", "annealing",  "light",
        "green",  "molten",  "workshop", "glassblower", "window",   "lantern",    "under",
        "slowly", "carried", "bright",   "silica",      "red-hot",  "well-known", "glass-house"};
    return all;
}

inline std::string sentence(std::mt19937& random, bool with_formula = false) {
    std::string text = "It";
    for (std::size_t i = 3 + below(random, 10); i > 0; --i) text += " " + pick(random, words());
    if (with_formula)
        text += " " + pick(random, {"$x^2$", "$a_i + b$", "$\\alpha$"}) + " " + pick(random, words());
    return text + ".";
}

inline std::string sentences(std::mt19937& random, std::size_t count, bool with_formula = false) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < count; ++i) parts.push_back(sentence(random, with_formula && i == 0));
    return joined(parts, " ");
}

inline const std::vector<std::string>& titles() {
    static const std::vector<std::string> all = {"Sand and Fire", "The Furnace",    "Related Work",
                                                 "Green Ash",     "The River Kiln", "Installing the Burner"};
    return all;
}

inline std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

inline std::string roman(std::size_t value, bool capital) {
    static const std::vector<std::string> small = {"i",    "ii", "iii", "iv", "v",   "vi",   "vii",
                                                   "viii", "ix", "x",   "xi", "xii", "xiii", "xiv"};
    const std::string text = small[(value - 1) % small.size()];
    return capital ? upper(text) : text;
}

struct Writer {
    std::mt19937& random;
    Content content;
    Document document;
    std::size_t pictures = 0;
    std::size_t tables = 0;
    std::size_t chapter = 0;
    std::size_t section = 0;

    void add(Role role, std::vector<std::string> lines, bool opens = false, bool ends = false) {
        document.blocks.push_back({role, std::move(lines), opens, ends, {}});
    }

    void paragraph() {
        const bool formulas = content == Content::InlineFormulas || content == Content::Everything;
        add(Role::Paragraph, {sentences(random, 1 + below(random, 3), formulas && chance(random, 30))});
    }

    void heading_of_section() {
        ++section;
        add(Role::Section,
            {"## " + std::to_string(chapter) + "." + std::to_string(section) + " " + pick(random, titles())});
    }

    void list(bool stops) {
        const bool ordered = chance(random, 40);
        std::vector<std::string> items;
        for (std::size_t i = 0, n = 2 + below(random, 4); i < n; ++i) {
            const std::string marker = ordered ? std::to_string(i + 1) + ". " : "- ";
            items.push_back(marker +
                            (stops ? sentence(random) : pick(random, words()) + " " + pick(random, words())));
        }
        add(Role::List, items);
    }

    void quote() {
        std::vector<std::string> lines;
        for (std::size_t i = 0, n = 1 + below(random, 3); i < n; ++i)
            lines.push_back("> " + sentence(random));
        add(Role::Quote, lines);
    }

    void fence() {
        std::vector<std::string> lines = {pick(random, {"```", "```python", "```c"})};
        for (std::size_t i = 0, n = 2 + below(random, 4); i < n; ++i)
            lines.push_back(pick(random, {"for glass in furnace:", "    melt(glass)", "heat = 1200",
                                          "return ash", "anneal(glass, slowly)"}));
        lines.push_back("```");
        add(Role::Fence, lines);
    }

    void indented() {
        std::vector<std::string> lines;
        for (std::size_t i = 0, n = 2 + below(random, 3); i < n; ++i)
            lines.push_back(
                "    " + pick(random, {"heat = 1200", "melt(glass)", "if cold: anneal()", "    return ash"}));
        add(Role::Indented, lines);
    }

    void table() {
        // Tables of their own headers: two tables of one header over a page break are one table.
        std::vector<std::string> lines = {"| Batch " + std::to_string(++tables) + " | Heat | Time |",
                                          "| --- | --- | --- |"};
        for (std::size_t i = 0, n = 2 + below(random, 5); i < n; ++i)
            lines.push_back("| " + pick(random, words()) + " | " +
                            std::to_string(600 + 50 * below(random, 20)) + " | " +
                            std::to_string(1 + below(random, 9)) + " h |");
        add(Role::Table, lines);
    }

    void display() {
        if (chance(random, 30)) {
            add(Role::Display, {"$$E = m c^2 + " + std::to_string(below(random, 9)) + "$$"});
            return;
        }
        add(Role::Display,
            {"$$", "\\sum_{i} x_i = " + std::to_string(below(random, 90)), "\\int_0^1 f(t) \\, dt", "$$"});
    }

    void picture() {
        const std::string id = "img-" + std::to_string(pictures++) + ".png";
        document.blocks.push_back({Role::Picture, {"![" + id + "](" + id + ")"}, false, false, id});
    }

    void chapter_heading() {
        ++chapter;
        section = 0;
        add(Role::Chapter,
            {"# Chapter " + std::to_string(chapter) + ": " + titles()[(chapter - 1) % titles().size()]},
            true);
    }

    // One block of the content's own kind, or a paragraph.
    void body_block() {
        const std::size_t roll = below(random, 10);
        if (roll < 4 && content != Content::Headings) return paragraph();
        switch (content) {
            case Content::Prose:
                return paragraph();
            case Content::Headings:
                if (roll < 3) return heading_of_section();
                return paragraph();
            case Content::ListsWithStops:
                return list(true);
            case Content::ListsOfWords:
                return list(false);
            case Content::Quotes:
                return quote();
            case Content::FencedCode:
                return fence();
            case Content::IndentedCode:
                return indented();
            case Content::Tables:
                return table();
            case Content::DisplayFormulas:
                return display();
            case Content::Pictures:
                return picture();
            case Content::Everything:
                switch (below(random, 10)) {
                    case 0:
                        return heading_of_section();
                    case 1:
                        return list(chance(random, 50));
                    case 2:
                        return quote();
                    case 3:
                        return fence();
                    case 4:
                        return indented();
                    case 5:
                        return table();
                    case 6:
                        return display();
                    case 7:
                        return picture();
                    default:
                        return paragraph();
                }
            default:
                return paragraph();
        }
    }

    // A unit of `longest` paragraphs at most: a letter, a question with its answer, a part.
    void unit(std::size_t number, int label_form, bool capital, std::size_t longest) {
        switch (content) {
            case Content::Letters:
            case Content::LettersSignedWithInitials: {
                add(Role::Label, {pick(random, {"Dear Anna,", "My dear Mother,", "Dear Sir,"})}, true);
                for (std::size_t i = 0, n = 1 + below(random, longest); i < n; ++i) paragraph();
                // A signature of a name has no sentence end; one of initials has.
                static const std::vector<std::vector<std::string>> names = {
                    {"Yours ever,", "Ben"}, {"Your loving son, Ben"}, {"With love,", "Ann"}};
                static const std::vector<std::vector<std::string>> initials = {{"A."},
                                                                               {"Yours ever,", "J. S."}};
                const auto& endings = content == Content::Letters ? names : initials;
                const auto& ending = endings[static_cast<std::size_t>(label_form) % endings.size()];
                if (ending.size() == 2) add(Role::Paragraph, {ending[0]});
                add(Role::Ending, {ending.back()}, false, true);
                return;
            }
            case Content::Questions: {
                static const std::vector<std::string> forms = {"Question", "Solution", "Q", "Exercise ", ""};
                const std::string& form = forms[static_cast<std::size_t>(label_form) % forms.size()];
                const bool numbered = form != "Question" && form != "Solution";
                add(Role::Label, {numbered ? form + std::to_string(number) : form}, true);
                for (std::size_t i = 0, n = 1 + below(random, longest); i < n; ++i) paragraph();
                document.blocks.back().ends_page = true;
                return;
            }
            default: {
                add(Role::Label, {roman(number, capital)}, true);
                for (std::size_t i = 0, n = 1 + below(random, longest); i < n; ++i) paragraph();
                document.blocks.back().ends_page = true;
                return;
            }
        }
    }
};

}  // namespace printing

// A document of about `size` blocks: chapters of body blocks, or units of letters, questions or
// parts.
inline Document random_document(Content content, std::size_t size, bool title_page, std::mt19937& random) {
    using namespace printing;
    Writer writer{random, content, {}};
    if (title_page) {
        writer.add(Role::Title, {"# A History of Glass"});
        writer.add(Role::Paragraph, {"J. Smith"});
        writer.add(Role::Paragraph, {"London, 1921"}, false, true);
    }
    const bool units = content == Content::Letters || content == Content::LettersSignedWithInitials ||
                       content == Content::Questions || content == Content::RomanParts;
    if (units) {
        const int form = static_cast<int>(below(random, 5));
        const bool capital = chance(random, 50);
        // Units of one short page each, their labels at the head of every page, or longer ones.
        const bool letters = content == Content::Letters || content == Content::LettersSignedWithInitials;
        const std::size_t longest = letters ? 6 : chance(random, 50) ? 1 : 5;
        for (std::size_t number = 1; writer.document.blocks.size() < size; ++number)
            writer.unit(number, form, capital, longest);
        return writer.document;
    }
    while (writer.document.blocks.size() < size) {
        writer.chapter_heading();
        for (std::size_t i = 0, n = 4 + below(random, 12); i < n; ++i) {
            if (i == 0 || (content != Content::Headings && chance(random, 12))) writer.heading_of_section();
            writer.body_block();
        }
    }
    return writer.document;
}

inline std::string document_markdown(const Document& document) {
    std::vector<std::string> parts;
    for (const auto& block : document.blocks) parts.push_back(joined(block.lines, "\n"));
    return joined(parts, "\n\n");
}

// The document unprinted: its whole text as one page, holding all its pictures.
inline std::vector<OcrPageInput> unprinted_pages(const Document& document) {
    OcrPageInput page{0, document_markdown(document), {}};
    for (const auto& block : document.blocks)
        if (!block.image.empty()) page.images.push_back({block.image, one_pixel_png});
    return {page};
}

namespace printing {

// A page as the layout fills it: its blocks' lines, in pieces when a block is broken.
struct LaidPage {
    std::vector<std::string> pieces;  // each a block or part of one, joined by blank lines
    std::vector<std::string> images;
    std::size_t chapter = 0;
    std::string chapter_title;
    std::string section;   // the section in force at the page's top
    bool opening = false;  // a chapter's first page
    bool title = false;
    bool blank = false;
    bool missing = false;
};

// Where a broken block's first part ends and its second starts on the next page, or nothing when
// the block cannot be broken here.
inline std::optional<std::pair<std::string, std::string>> broken(const Block& block, const Paging& paging,
                                                                 std::mt19937& random) {
    const auto lines_split = [&](std::size_t from,
                                 std::size_t to) -> std::optional<std::pair<std::string, std::string>> {
        if (to <= from) return std::nullopt;
        const std::size_t at = from + below(random, to - from);
        return std::pair{joined({block.lines.begin(), block.lines.begin() + static_cast<long>(at)}, "\n"),
                         joined({block.lines.begin() + static_cast<long>(at), block.lines.end()}, "\n")};
    };
    // A line broken inside a sentence, its second part after `marker` on the next page: the page
    // ends without a sentence end, or inside a word.
    const auto line_split =
        [&](const std::string& line,
            const std::string& marker) -> std::optional<std::pair<std::string, std::string>> {
        const std::string text = line.substr(marker.size());
        std::vector<std::string> split;
        std::string word;
        for (const char c : text) {
            if (c == ' ') {
                split.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        split.push_back(word);
        std::vector<std::size_t> after;
        for (std::size_t i = 0; i + 1 < split.size(); ++i)
            if (!split[i].ends_with('.') && !split[i].ends_with(',') && !split[i].starts_with('$') &&
                !split[i + 1].starts_with('$'))
                after.push_back(i);
        if (after.empty()) return std::nullopt;
        std::vector<std::size_t> compounds;
        for (const std::size_t i : after)
            if (split[i].find('-') != std::string::npos) compounds.push_back(i);
        if (paging.hyphens && !compounds.empty() && chance(random, 80)) after = compounds;
        const std::size_t at = after[below(random, after.size())];
        std::vector<std::string> first(split.begin(), split.begin() + static_cast<long>(at + 1));
        std::vector<std::string> second(split.begin() + static_cast<long>(at + 1), split.end());
        // A compound word broken at its hyphen.
        const std::string last = first.back();
        if (const auto hyphen = last.find('-'); paging.hyphens && hyphen != std::string::npos) {
            second.insert(second.begin(), last.substr(hyphen + 1));
            first.back() = last.substr(0, hyphen + 1);
        }
        return std::pair{marker + joined(first, " "), joined(second, " ")};
    };
    // Lines before the broken one, the broken line's first part; the second part, lines after it.
    const auto inside_line =
        [&](std::size_t line, const std::string& marker,
            const std::string& continuation) -> std::optional<std::pair<std::string, std::string>> {
        const auto parts = line_split(block.lines[line], marker);
        if (!parts) return std::nullopt;
        std::vector<std::string> first(block.lines.begin(), block.lines.begin() + static_cast<long>(line));
        first.push_back(parts->first);
        std::vector<std::string> second = {continuation + parts->second};
        second.insert(second.end(), block.lines.begin() + static_cast<long>(line + 1), block.lines.end());
        return std::pair{joined(first, "\n"), joined(second, "\n")};
    };
    switch (block.role) {
        case Role::Paragraph:
            return inside_line(0, "", "");
        case Role::List: {
            // Between items, or inside an item's sentence.
            if (chance(random, 50)) return lines_split(1, block.lines.size());
            const std::size_t line = below(random, block.lines.size());
            return inside_line(line, block.lines[line].substr(0, block.lines[line].find(' ') + 1), "");
        }
        case Role::Quote: {
            const std::size_t line = below(random, block.lines.size());
            return inside_line(line, "> ", "> ");
        }
        case Role::Indented:
            return lines_split(1, block.lines.size());
        case Role::Fence:
        case Role::Display:
            // Between the opening line and the closing one, inside the listing or the formula.
            if (block.lines.size() < 3) return std::nullopt;
            return lines_split(2, block.lines.size() - 1);
        case Role::Table: {
            // Between rows, the next page printing the header and its rule again.
            if (block.lines.size() < 4) return std::nullopt;
            const std::size_t at = 3 + below(random, block.lines.size() - 3);
            std::vector<std::string> second = {block.lines[0], block.lines[1]};
            second.insert(second.end(), block.lines.begin() + static_cast<long>(at), block.lines.end());
            return std::pair{joined({block.lines.begin(), block.lines.begin() + static_cast<long>(at)}, "\n"),
                             joined(second, "\n")};
        }
        default:
            return std::nullopt;
    }
}

// The lines a block fills on a page: a paragraph's line holds about ten words.
inline std::size_t weight(const Block& block) {
    if (block.role != Role::Paragraph) return block.lines.size();
    return 1 + static_cast<std::size_t>(std::count(block.lines[0].begin(), block.lines[0].end(), ' ')) / 10;
}

// Two quotes or two indented listings in a row, the first at a page's foot and the second at the
// next page's top, print as one block going on over the page: nothing on the pages marks the blank
// line between them, which the Markdown reader keeps (two quoted paragraphs, a listing's blank
// line). The page does not turn between them.
inline bool printed_as_one_block(const Block& before, const Block& after) {
    return before.role == after.role && (before.role == Role::Quote || before.role == Role::Indented);
}

inline std::vector<LaidPage> laid_out(const Document& document, const Paging& paging, std::mt19937& random) {
    std::vector<LaidPage> pages(1);
    std::size_t chapter = 0;
    std::string chapter_title;
    std::string section;
    std::size_t capacity = 3 + below(random, 6);
    std::size_t filled = 0;
    const auto turn = [&] {
        if (paging.blank_pages && chance(random, 12))
            pages.push_back({{}, {}, chapter, chapter_title, section, false, false, true, false});
        if (paging.missing_pages && chance(random, 10))
            pages.push_back({{}, {}, chapter, chapter_title, section, false, false, true, true});
        pages.push_back({{}, {}, chapter, chapter_title, section, false, false, false, false});
        capacity = 3 + below(random, 6);
        filled = 0;
    };
    for (std::size_t i = 0; i < document.blocks.size(); ++i) {
        const Block& block = document.blocks[i];
        if (block.opens_page && !pages.back().pieces.empty()) turn();
        if (block.role == Role::Chapter) {
            ++chapter;
            chapter_title = block.lines[0].substr(block.lines[0].find(": ") + 2);
            section.clear();
            pages.back().opening = true;
        }
        if (block.role == Role::Section) section = block.lines[0].substr(3);
        if (block.role == Role::Title) pages.back().title = true;
        pages.back().chapter = chapter;
        pages.back().chapter_title = chapter_title;
        if (pages.back().pieces.empty()) pages.back().section = section;
        if (!block.image.empty()) pages.back().images.push_back(block.image);
        const bool last = i + 1 == document.blocks.size();
        if (filled + weight(block) > capacity && paging.inside_blocks && !last && chance(random, 70)) {
            if (const auto parts = broken(block, paging, random)) {
                pages.back().pieces.push_back(parts->first);
                turn();
                pages.back().pieces.push_back(parts->second);
                filled = 1;
                continue;
            }
        }
        pages.back().pieces.push_back(joined(block.lines, "\n"));
        filled += weight(block);
        const bool heading = block.role == Role::Chapter || block.role == Role::Section;
        const bool next_opens = !last && document.blocks[i + 1].opens_page;
        if (last || next_opens) continue;
        const bool full = filled >= capacity && (!heading || paging.after_headings) &&
                          !printed_as_one_block(block, document.blocks[i + 1]);
        if (block.ends_page || full) turn();
    }
    return pages;
}

inline std::string number_text(std::size_t number) {
    return std::to_string(number);
}

// The page's head and foot under the furniture; the page's number counts every printed page.
inline std::pair<std::string, std::string> edges_of(Furniture furniture, const LaidPage& page,
                                                    std::size_t number, std::size_t in_chapter,
                                                    bool long_head) {
    const std::string n = number_text(number);
    const std::string title = "A HISTORY OF GLASS";
    switch (furniture) {
        case Furniture::None:
        case Furniture::AnyOfThem:
            return {};
        case Furniture::BookHead:
            return {page.opening ? "" : title, n};
        case Furniture::ChapterHead:
            if (page.opening) return {"", n};
            if (long_head)
                return {
                    "CHAPTER " + number_text(page.chapter) + ". " + upper(page.chapter_title) + "    " + n,
                    ""};
            return {page.chapter_title, n};
        case Furniture::SectionHead: {
            const std::string foot =
                (long_head ? "Page " : "") + number_text(page.chapter) + "-" + number_text(in_chapter);
            return {page.opening || page.section.empty() ? "" : page.section, foot};
        }
        case Furniture::NumberAtHead:
            return {n, ""};
        case Furniture::NumberAtFoot:
            return {"", n};
        case Furniture::NumberAtBoth:
            return {n, n};
        case Furniture::FilingStamp:
            return {"Case 1:23-cv-04103-RJS Document 88 Filed 03/12/24 Page " + n + " of 240", ""};
        case Furniture::NumberOverTwoLines:
            return {n + "\n\nJOURNAL OF APPLIED GLASS STUDIES\n\nSMITH AND JONES ON GLASS", ""};
        case Furniture::ParityHeads:
            if (page.opening) return {"", n};
            if (long_head)
                return {number % 2 == 0 ? n + "    " + title : upper(page.chapter_title) + "    " + n, ""};
            return {number % 2 == 0 ? title : upper(page.chapter_title), n};
    }
    return {};
}

}  // namespace printing

// The document printed: laid on pages, each page under its furniture (a title page and blank pages
// under none), pages missing from the scan left out.
inline PrintedBook printed_book(const Document& document, Furniture furniture, const Paging& paging,
                                std::mt19937& random) {
    using namespace printing;
    const std::vector<LaidPage> laid = laid_out(document, paging, random);
    const std::size_t first_number = 2 + below(random, 30);
    const bool long_head = chance(random, 50);
    PrintedBook book;
    std::size_t in_chapter = 0;
    std::size_t chapter = 0;
    for (std::size_t i = 0; i < laid.size(); ++i) {
        const LaidPage& page = laid[i];
        if (page.chapter != chapter) in_chapter = 0;
        chapter = page.chapter;
        ++in_chapter;
        if (page.missing) continue;
        const auto index = static_cast<std::uint32_t>(book.pages.size());
        if (page.blank) {
            book.pages.push_back({index, pick(random, {"", " ", "\n\n", "  \n \n"}), {}});
            continue;
        }
        std::string text = joined(page.pieces, "\n\n");
        if (!page.title) {
            const auto [head, foot] = edges_of(furniture, page, first_number + i, in_chapter, long_head);
            if (!head.empty() || !foot.empty()) ++book.furnished;
            text = (head.empty() ? "" : head + "\n\n") + text + (foot.empty() ? "" : "\n\n" + foot);
        }
        OcrPageInput printed{index, text, {}};
        for (const auto& image : page.images) printed.images.push_back({image, one_pixel_png});
        book.pages.push_back(std::move(printed));
    }
    return book;
}

}  // namespace converter_core::pdf
