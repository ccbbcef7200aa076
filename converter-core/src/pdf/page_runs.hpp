#pragma once

// The run of a book's page numbers: the distance from the page's position that the numbers of
// its pages keep. A printed book keeps counting over pages that print no number (plates, chapter
// openings, blank pages) and a scan may miss a page, so the run is taken stretch by stretch:
// between such gaps each stretch keeps a distance of its own.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/pdf/page_numbers.hpp"

namespace converter_core::pdf {

// Pages from `first` to `last` (positions) whose numbers are their positions plus `offset`.
struct PageStretch {
    long first = 0;
    long last = 0;
    long offset = 0;
};

struct PageRuns {
    std::unordered_map<std::string, std::vector<PageStretch>> stretches;  // by series

    bool empty() const { return stretches.empty(); }
    // Whether the number is the one a stretch of its series gives the page.
    bool on_run(const PageNumber& number, long position) const;
};

// A page number seen at a page's edge; `outermost` when no written line stands between it and
// the edge, `at_foot` when that edge is the foot.
struct SeenNumber {
    PageNumber number;
    bool outermost = false;
    bool at_foot = false;
};

// From the page numbers seen at the pages' edges, by page in reading order: for each series the
// stretches of three numbered pages or more that keep one distance, when they hold most of the
// series' numbered pages (of two alike over the same pages, the one at the feet where the other
// stands at the heads: a number at a head may label what follows it, one at a foot labels
// nothing), and beside runs of chapters' pages ("3-12") the one or two pages of a short chapter's;
// kept when the pages on the runs make half the book's `page_count`.
PageRuns choose_page_runs(const std::vector<std::pair<long, std::vector<SeenNumber>>>& numbers_by_page,
                          std::size_t page_count);

}  // namespace converter_core::pdf
