#pragma once

// Which lines seen at the pages' edges are evidence of the printed pages' furniture. A line only
// counts where furniture stands: as the outermost line of a page's edge that is not yet known as
// furniture. Evidence is strong or it is none: a line on half the book's pages and on three at
// least; heads that alternate, when each parity carries a head of its own on half its pages and
// three at least; a head that follows the chapter, when it is the chapter's own title on half the
// chapter's pages (or of one parity's, the other carrying the book's head) and on two at least, or
// on one where the book's pages show their chapters' titles.

#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace converter_core::pdf {

using TextSet = std::unordered_set<std::string>;

// The pages of the book in reading order, by position (the page's index in the PDF), and the side
// of the spread each stands on: the parity of its printed number where the page numbers' run says
// it, else that of its position.
struct BookPages {
    std::size_t count = 0;
    std::array<std::size_t, 2> by_parity{};  // pages of each side
    std::vector<long> positions;             // ascending
    std::vector<std::size_t> sides;          // by page, 0 or 1
    // By edge (head, foot), by page: whether the page may lack any running line there, as a page
    // that opens a chapter lacks its head and a page all but blank lacks both.
    std::array<std::vector<bool>, 2> may_lack;
    // By page, what tells where the units of the text (letters, answers) open and end: whether its
    // text goes on with a sentence the page before broke off (a page inside a unit), and whether it
    // opens with a label, a short line alone in its paragraph that heads no half of the pages.
    std::vector<bool> goes_on_with_sentence;
    std::vector<bool> opens_with_label;

    std::size_t side_of(long position) const;
    // The pages of the side that may not lack a running line at the edge.
    std::size_t carrying(std::size_t edge, std::size_t side) const;
};

// By the text a line is compared by, the positions of the pages it was seen on, ascending, once
// per page. A line that runs on into a formula there (`leading`) may be a sentence of the body
// ("We obtain"): such pages count only for a line seen on three pages or more where it does not.
struct Sightings {
    std::unordered_map<std::string, std::vector<long>> pages;
    std::unordered_map<std::string, std::vector<long>> leading;

    void add(const std::string& text, long position);
    void add_leading(const std::string& text, long position);
};

struct RunningLines {
    TextSet book;                        // on half the book's pages
    std::array<TextSet, 2> parity;       // heads of each parity, when both parities carry one
    std::array<bool, 2> carries_head{};  // by parity, whether it carries a head of its own

    // Whether the text is a head of the side's pages.
    bool of_parity(const std::string& text, std::size_t side) const;
};

// The running lines of one edge (0 the head, 1 the foot). A line of the book's pages is one only
// where it keeps step with the page sequence, on the pages of a stretch or on every page of one
// side: not a line that stands
// only on the pages where a unit of the text ends or opens (a letter's signature, a question's
// label) and never on those inside it. Heads that alternate keep step with the sides of the
// spread, which both carry one. `titles_run` says by parity whether its pages show their
// chapters' titles as a head.
RunningLines choose_running_lines(const Sightings& sightings, const BookPages& pages, std::size_t edge,
                                  const std::array<bool, 2>& titles_run);

// A chapter's (or section's) pages and those of them whose edge showed the chapter's title.
struct TitleCount {
    std::array<std::size_t, 2> pages{};  // by parity
    std::array<std::size_t, 2> shown{};  // by parity
};

// By parity, whether half its pages and two at least show their chapter's title.
std::array<bool, 2> titles_run_by_parity(const std::vector<TitleCount>& counts, const BookPages& pages);

// By parity, whether the chapter's title is the head of its pages of that parity: shown on half
// of them, and on half the chapter's pages or, the other parity carrying a head of the book's own
// (`carries_head`, by parity), on two pages of this one at least. A parity whose pages show their
// chapters' titles (`titles_run`, the book's pages or that parity's) takes a chapter's title shown
// once, on a chapter too short to show it twice: on half the chapter's pages, or beside the book's
// own head.
std::array<bool, 2> title_runs(const TitleCount& count, const std::array<bool, 2>& carries_head,
                               const std::array<bool, 2>& titles_run);

}  // namespace converter_core::pdf
