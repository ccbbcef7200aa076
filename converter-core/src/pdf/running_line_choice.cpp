#include "engine/pdf/running_line_choice.hpp"

#include <algorithm>
#include <optional>
#include <set>

namespace converter_core::pdf {
namespace {

std::size_t half_of(std::size_t pages) {
    return (pages + 1) / 2;
}

// Of the pages a line was seen on (positions, ascending), those in stretches where it keeps step
// with the page sequence, or with that of one side's pages when `side` is given: three of its
// pages or more, among which the pages that lack it, but for those that
// may lack any running line at the edge, are one or a quarter of those it stands on at most. Three pages in a
// row that lack it end a stretch.
std::size_t pages_in_step(const std::vector<long>& seen, const BookPages& pages, std::size_t edge,
                          std::optional<std::size_t> side) {
    std::size_t in_step = 0;
    std::size_t present = 0;
    std::size_t lacking = 0;
    std::size_t gap = 0;
    const auto close_stretch = [&] {
        if (present >= 3 && lacking <= std::max<std::size_t>(1, present / 4)) in_step += present;
        present = lacking = gap = 0;
    };
    auto next = seen.begin();
    const auto first = std::lower_bound(pages.positions.begin(), pages.positions.end(), seen.front());
    for (auto at = first; at != pages.positions.end() && next != seen.end(); ++at) {
        const auto page = static_cast<std::size_t>(at - pages.positions.begin());
        const bool here = *next == *at;
        if (here) ++next;
        if (side && pages.sides[page] != *side) continue;
        if (here) {
            ++present;
            lacking += gap;
            gap = 0;
        } else if (!pages.may_lack[edge][page] && ++gap == 3) {
            close_stretch();
        }
    }
    close_stretch();
    return in_step;
}

// By parity, whether its pages carry lines of their own at the edge: lines seen on two of its
// pages or more and on none of the other parity's (heads that follow the chapters, tied to them
// or not), which together stand on half its pages and three at least.
std::array<bool, 2> carries_lines_of_its_own(const Sightings& sightings, const BookPages& pages) {
    const auto parity_of = [&](long position) { return pages.side_of(position); };
    std::array<std::set<long>, 2> covered;
    for (const auto& [text, seen] : sightings.pages) {
        std::array<std::size_t, 2> on{};
        for (const long position : seen) ++on[parity_of(position)];
        for (std::size_t parity = 0; parity < 2; ++parity)
            if (on[parity] >= 2 && on[1 - parity] == 0) covered[parity].insert(seen.begin(), seen.end());
    }
    std::array<bool, 2> carries{};
    for (std::size_t parity = 0; parity < 2; ++parity)
        carries[parity] =
            covered[parity].size() >= std::max<std::size_t>(3, half_of(pages.by_parity[parity]));
    return carries;
}

// Whether a line seen on these pages stands only where a unit of the text opens or ends, and
// never on a page inside one. At the head: it lacks on a page that goes on with the sentence the
// page before broke off, and stands on no such page. At the foot: each page it ends is the last
// or followed by a page that opens with a label, and a page it does not end is followed by one
// that does not. Furniture stands on pages whatever the text does there.
bool stands_at_unit_edges(const std::vector<long>& seen, const BookPages& pages, std::size_t edge) {
    bool inside_lacks = false;
    for (std::size_t page = 0; page < pages.count; ++page) {
        const bool here = std::binary_search(seen.begin(), seen.end(), pages.positions[page]);
        if (edge == 0) {
            if (!pages.goes_on_with_sentence[page]) continue;
            if (here) return false;
            inside_lacks = true;
        } else {
            const bool last = page + 1 == pages.count;
            const bool unit_follows = last || pages.opens_with_label[page + 1];
            if (here && !unit_follows) return false;
            inside_lacks = inside_lacks || (!here && !unit_follows);
        }
    }
    return inside_lacks;
}

void add_position(std::vector<long>& seen, long position) {
    const auto at = std::lower_bound(seen.begin(), seen.end(), position);
    if (at == seen.end() || *at != position) seen.insert(at, position);
}

// The pages a line counts on: those it was seen on, and where it was seen on three of them or
// more, those where it runs on into a formula.
std::vector<long> counted_pages(const Sightings& sightings, const std::string& text, std::vector<long> seen) {
    const auto leading = sightings.leading.find(text);
    if (seen.size() < 3 || leading == sightings.leading.end()) return seen;
    for (const long position : leading->second) add_position(seen, position);
    return seen;
}

}  // namespace

void Sightings::add(const std::string& text, long position) {
    add_position(pages[text], position);
}

void Sightings::add_leading(const std::string& text, long position) {
    add_position(leading[text], position);
}

std::size_t BookPages::side_of(long position) const {
    const auto at = std::lower_bound(positions.begin(), positions.end(), position);
    if (at == positions.end() || *at != position) return position % 2 == 0 ? 0 : 1;
    return sides[static_cast<std::size_t>(at - positions.begin())];
}

std::size_t BookPages::carrying(std::size_t edge, std::size_t side) const {
    std::size_t carrying = 0;
    for (std::size_t page = 0; page < count; ++page)
        carrying += sides[page] == side && !may_lack[edge][page] ? 1 : 0;
    return carrying;
}

bool RunningLines::of_parity(const std::string& text, std::size_t side) const {
    return parity[side].contains(text);
}

RunningLines choose_running_lines(const Sightings& sightings, const BookPages& pages, std::size_t edge,
                                  const std::array<bool, 2>& titles_run) {
    RunningLines chosen;
    std::array<TextSet, 2> own;
    // Lines in step with one side's pages alone, by that side.
    TextSet one_sided;
    const std::size_t of_book = std::max<std::size_t>(3, half_of(pages.count));
    const std::array<std::size_t, 2> carrying = {pages.carrying(edge, 0), pages.carrying(edge, 1)};
    for (const auto& [text, seen_alone] : sightings.pages) {
        const std::vector<long> seen = counted_pages(sightings, text, seen_alone);
        std::array<std::size_t, 2> on{};
        for (const long position : seen) ++on[pages.side_of(position)];
        // A line of one side's pages keeps step with them.
        const std::optional<std::size_t> one_side = on[0] == 0   ? std::optional<std::size_t>(1)
                                                    : on[1] == 0 ? std::optional<std::size_t>(0)
                                                                 : std::nullopt;
        if (seen.size() >= of_book && pages_in_step(seen, pages, edge, one_side) >= of_book &&
            !stands_at_unit_edges(seen, pages, edge))
            (one_side ? one_sided : chosen.book).insert(text);
        const auto reaches = [&](std::size_t parity) {
            return on[parity] >= std::max<std::size_t>(3, half_of(carrying[parity])) ||
                   (pages.by_parity[parity] >= 3 && on[parity] >= 2 && on[parity] >= carrying[parity]);
        };
        // A head of its own stands on half the pages of its parity that may carry one and three at
        // least, or, on three pages of the parity or more whose chapters open on all but two, on
        // every one of those two; and not on as many of the others.
        for (std::size_t parity = 0; parity < 2; ++parity)
            if (reaches(parity) && !reaches(1 - parity)) own[parity].insert(text);
    }
    for (std::size_t parity = 0; parity < 2; ++parity) chosen.carries_head[parity] = !own[parity].empty();
    const std::array<bool, 2> lines_of_its_own = carries_lines_of_its_own(sightings, pages);
    // Half of one parity alone is a line that happens to repeat, not a head that alternates: the
    // other parity carries a head of its own, the titles of the chapters, or lines of its own that
    // no chapter is known to tie them to.
    const auto carries = [&](std::size_t parity) {
        return chosen.carries_head[parity] || titles_run[parity] || lines_of_its_own[parity];
    };
    // A head of one side's pages alone is a running head (the book's title on the versos). At
    // the foot, such a line runs there where the other side carries furniture of its own too;
    // else it is the last line of the units that end on those pages (a letter's signature, where
    // every letter ends on a page of one side).
    for (const std::string& text : one_sided)
        if (edge == 0 || carries(1 - pages.side_of(sightings.pages.at(text).front())))
            chosen.book.insert(text);
    if (carries(0) && carries(1)) chosen.parity = std::move(own);
    return chosen;
}

std::array<bool, 2> titles_run_by_parity(const std::vector<TitleCount>& counts, const BookPages& pages) {
    std::array<bool, 2> run{};
    for (std::size_t parity = 0; parity < 2; ++parity) {
        std::size_t shown = 0;
        for (const TitleCount& count : counts) shown += count.shown[parity];
        run[parity] = shown >= std::max<std::size_t>(2, half_of(pages.by_parity[parity]));
    }
    return run;
}

std::array<bool, 2> title_runs(const TitleCount& count, const std::array<bool, 2>& carries_head,
                               const std::array<bool, 2>& titles_run) {
    const std::size_t shown = count.shown[0] + count.shown[1];
    const bool on_half = shown >= half_of(count.pages[0] + count.pages[1]);
    std::array<bool, 2> runs{};
    for (std::size_t parity = 0; parity < 2; ++parity) {
        const bool on_parity = count.shown[parity] >= std::max<std::size_t>(1, half_of(count.pages[parity]));
        const bool beside_book_head = carries_head[1 - parity];
        runs[parity] =
            on_parity && ((shown >= 2 && (on_half || (beside_book_head && count.shown[parity] >= 2))) ||
                          (titles_run[parity] && (on_half || beside_book_head)));
    }
    return runs;
}

}  // namespace converter_core::pdf
