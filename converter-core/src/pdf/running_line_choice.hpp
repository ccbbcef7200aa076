#pragma once

// Which lines seen at the pages' edges a reader takes for the furniture of the printed pages: a
// line on half the pages, on half the odd or half the even pages (heads that alternate), or on
// half the pages of one chapter (heads that follow the chapter); and whether the page numbers
// printed alone on their lines run with the pages.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace converter_core::pdf {

// A line seen at one edge of the page at `position` in reading order, with the page number it
// carried; `outer` when it stands among the lines nearest that edge.
struct Sighting {
    std::size_t position = 0;
    std::optional<long> number;
    bool outer = false;
};

// By the text a line is compared by, the pages it was seen on, once per page.
using Sightings = std::unordered_map<std::string, std::vector<Sighting>>;
using TextSet = std::unordered_set<std::string>;

// The pages in reading order, cut into chapters where a chapter heading opens a page.
struct PageGroups {
    std::vector<std::size_t> chapter_of;  // by position
    std::vector<std::size_t> chapter_size;
};

struct RunningLines {
    TextSet everywhere;               // running lines of the whole book
    std::vector<TextSet> in_chapter;  // running lines of each chapter alone, by chapter
};

RunningLines choose_running_lines(const Sightings& sightings, const PageGroups& groups);

// Whether the numbers standing alone at the pages' edges (by position, the numbers of that page)
// run with the pages: a number that keeps its distance to the page's position on another page,
// on half the pages, gaps allowed, and on more pages than the numbers that do not.
bool page_numbers_run(const std::vector<std::vector<long>>& numbers_by_position);

}  // namespace converter_core::pdf
