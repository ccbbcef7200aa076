#include "engine/pdf/page_runs.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

namespace converter_core::pdf {
namespace {

// How strongly a page shows a distance: by the numbers that keep it on the page's outermost
// lines, then by all that keep it.
using Weight = std::pair<std::size_t, std::size_t>;

// A series' numbered pages in reading order, each with the distances its numbers keep from its
// position.
struct NumberedPage {
    long position = 0;
    std::map<long, Weight> distances;
    std::set<long> at_foot;  // the distances its outermost numbers keep at the page's foot
    std::set<long> at_head;
};

// Where the numbers of a stretch stand: at the pages' feet alone, at their heads alone, or both.
enum class Edges { Feet, Heads, Both };

// A stretch that may be the run's, with the numbered pages that keep its distance.
struct Candidate {
    PageStretch stretch;
    std::vector<long> positions;
    Edges edges = Edges::Both;
};

Edges edges_of(const std::vector<NumberedPage>& pages, const std::vector<std::size_t>& piece, long distance) {
    const auto only = [&](const auto& edge, const auto& other) {
        return std::all_of(piece.begin(), piece.end(), [&](std::size_t page) {
            return (pages[page].*edge).contains(distance) && !(pages[page].*other).contains(distance);
        });
    };
    return only(&NumberedPage::at_foot, &NumberedPage::at_head)   ? Edges::Feet
           : only(&NumberedPage::at_head, &NumberedPage::at_foot) ? Edges::Heads
                                                                  : Edges::Both;
}

bool overlap(const PageStretch& a, const PageStretch& b) {
    return a.first <= b.last && b.first <= a.last;
}

// Whether the page shows a distance that three pages or more keep, other than `distance`.
bool shows_other(const NumberedPage& page, long distance, const std::set<long>& strong) {
    return std::any_of(page.distances.begin(), page.distances.end(), [&](const auto& other) {
        return other.first != distance && strong.contains(other.first);
    });
}

// Whether the page `at`, at a stretch's end, shows as strongly as `distance` the distance of a
// stretch that goes on past that end, on the numbered page `beyond`: a number of the body that
// happens to count on with one stretch, on the first or last page of the other.
bool contested(const std::vector<NumberedPage>& pages, std::size_t at, std::size_t beyond, long distance,
               const std::set<long>& strong) {
    if (beyond >= pages.size()) return false;
    const auto& shown = pages[at].distances;
    const auto own = shown.find(distance);
    const Weight weight = own == shown.end() ? Weight{} : own->second;
    return std::any_of(shown.begin(), shown.end(), [&](const auto& other) {
        return other.first != distance && strong.contains(other.first) && other.second >= weight &&
               pages[beyond].distances.contains(other.first);
    });
}

// The stretches of one distance: its pages, cut where a page between two of them shows another
// distance that three pages or more keep (a gap in the numbering, not a page whose number is
// missing or misread); each of three pages or more. A page at a stretch's end that is contested
// by the stretch beyond it is left to that stretch, or to none.
std::vector<Candidate> stretches_of(long distance, const std::vector<std::size_t>& keeping,
                                    const std::vector<NumberedPage>& pages, const std::set<long>& strong) {
    std::vector<Candidate> found;
    std::vector<std::size_t> piece;
    const auto close_piece = [&] {
        while (!piece.empty() && contested(pages, piece.back(), piece.back() + 1, distance, strong))
            piece.pop_back();
        while (!piece.empty() && piece.front() > 0 &&
               contested(pages, piece.front(), piece.front() - 1, distance, strong))
            piece.erase(piece.begin());
        if (piece.size() >= 3) {
            Candidate candidate{{pages[piece.front()].position, pages[piece.back()].position, distance},
                                {},
                                edges_of(pages, piece, distance)};
            for (const std::size_t page : piece) candidate.positions.push_back(pages[page].position);
            found.push_back(std::move(candidate));
        }
        piece.clear();
    };
    for (const std::size_t page : keeping) {
        const bool gap = !piece.empty() && std::any_of(pages.begin() + static_cast<long>(piece.back()) + 1,
                                                       pages.begin() + static_cast<long>(page),
                                                       [&](const NumberedPage& between) {
                                                           return shows_other(between, distance, strong);
                                                       });
        if (gap) close_piece();
        piece.push_back(page);
    }
    close_piece();
    return found;
}

// Whether `a` wins over `b`, a stretch of its size over the same pages: a's numbers stand at the
// feet and b's at the heads.
bool footed_over_headed(const Candidate& a, const Candidate& b) {
    return a.edges == Edges::Feet && b.edges == Edges::Heads;
}

// The stretches of a series, larger ones first. Two stretches of one size that overlap are
// ambiguous, unless one stands at the feet and the other at the heads: neither is taken, and what
// they cover stays closed to smaller ones.
std::vector<Candidate> choose_stretches(std::vector<Candidate> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.positions.size() > b.positions.size();
    });
    std::vector<Candidate> chosen;
    std::vector<PageStretch> closed;
    for (auto group = candidates.begin(); group != candidates.end();) {
        const auto group_end = std::find_if(group, candidates.end(), [&](const Candidate& c) {
            return c.positions.size() != group->positions.size();
        });
        std::vector<const Candidate*> open;
        for (auto c = group; c != group_end; ++c)
            if (std::none_of(closed.begin(), closed.end(),
                             [&](const auto& s) { return overlap(s, c->stretch); }))
                open.push_back(&*c);
        for (const Candidate* c : open)
            if (std::none_of(open.begin(), open.end(), [&](const Candidate* other) {
                    return other != c && overlap(other->stretch, c->stretch) &&
                           !footed_over_headed(*c, *other);
                }))
                chosen.push_back(*c);
        for (const Candidate* c : open) closed.push_back(c->stretch);
        group = group_end;
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const Candidate& a, const Candidate& b) { return a.stretch.first < b.stretch.first; });
    return chosen;
}

// The pieces of one or two numbered pages beside the chosen stretches, too short to make a
// stretch of their own: where a page or two is missing from the scan (or printed unnumbered) every
// few pages, or just after the first pages or before the last, the numbers of the pages between
// the gaps still count on. A piece beside a stretch or a piece already taken is taken where its
// pages show one distance on their outermost lines, one or two from that of its neighbour, its
// numbers counting on from (or up to) its neighbour's, and between the distances of its
// neighbours on its two sides where it has two.
std::vector<Candidate> short_pieces(const std::vector<Candidate>& chosen,
                                    const std::vector<NumberedPage>& pages) {
    constexpr long nearest_gap = 2;
    constexpr std::size_t longest_piece = 2;
    std::vector<std::optional<long>> offset(pages.size());  // by numbered page, once on a stretch or a piece
    for (std::size_t page = 0; page < pages.size(); ++page)
        for (const Candidate& c : chosen)
            if (c.stretch.first <= pages[page].position && pages[page].position <= c.stretch.last)
                offset[page] = c.stretch.offset;
    const auto shows = [&](std::size_t page, long distance) {
        const auto shown = pages[page].distances.find(distance);
        return shown != pages[page].distances.end() && shown->second.first > 0;
    };
    // The piece that opens at `start` and goes away from its neighbour at `beside`, if one fits.
    const auto piece_from = [&](std::size_t start, std::size_t beside) -> std::optional<Candidate> {
        const long neighbour = *offset[beside];
        const long step = start > beside ? 1 : -1;
        // The number the piece shows next to its neighbour's, which it counts on from or up to.
        const auto counts_on = [&](long distance) {
            return (pages[start].position + distance - pages[beside].position - neighbour) * step > 0;
        };
        std::optional<Candidate> found;
        for (const auto& [distance, weight] : pages[start].distances) {
            if (weight.first == 0 || distance == neighbour || std::abs(distance - neighbour) > nearest_gap ||
                !counts_on(distance))
                continue;
            std::vector<std::size_t> piece = {start};
            for (long next = static_cast<long>(start) + step;
                 next >= 0 && next < static_cast<long>(pages.size()) && !offset[next] &&
                 piece.size() < longest_piece && shows(static_cast<std::size_t>(next), distance);
                 next += step)
                piece.push_back(static_cast<std::size_t>(next));
            const long far = static_cast<long>(piece.back()) + step;
            if (far >= 0 && far < static_cast<long>(pages.size())) {
                if (!offset[far] && shows(static_cast<std::size_t>(far), distance)) continue;
                if (const auto other = offset[far];
                    other && (distance == *other || (distance - neighbour) * (*other - distance) < 0))
                    continue;
            }
            if (found) return std::nullopt;
            std::sort(piece.begin(), piece.end());
            found = Candidate{{pages[piece.front()].position, pages[piece.back()].position, distance}, {}};
            for (const std::size_t page : piece) found->positions.push_back(pages[page].position);
        }
        return found;
    };
    std::vector<Candidate> taken;
    for (bool grown = true; grown;) {
        grown = false;
        for (std::size_t page = 0; page < pages.size(); ++page) {
            if (offset[page]) continue;
            std::optional<Candidate> piece;
            if (page > 0 && offset[page - 1]) piece = piece_from(page, page - 1);
            if (!piece && page + 1 < pages.size() && offset[page + 1]) piece = piece_from(page, page + 1);
            if (!piece) continue;
            for (std::size_t at = 0; at < pages.size(); ++at)
                if (piece->stretch.first <= pages[at].position && pages[at].position <= piece->stretch.last)
                    offset[at] = piece->stretch.offset;
            taken.push_back(std::move(*piece));
            grown = true;
        }
    }
    return taken;
}

// Whether the series counts a chapter's pages ("3-" of "3-12", "A-" of "A-12").
bool counts_by_chapter(const std::string& series) {
    return series.ends_with('-');
}

// By page, the distance of the series' numbers where they count on from 1 or more as the pages
// do, or by one or two more where a page or two is missing from the scan: each page showing one
// number of the series.
std::optional<std::vector<long>> counting_distances(const std::vector<NumberedPage>& pages) {
    constexpr long most_missing = 2;
    std::vector<long> distances;
    for (const NumberedPage& page : pages) {
        if (page.distances.size() != 1) return std::nullopt;
        const long distance = page.distances.begin()->first;
        if (distances.empty() ? page.position + distance < 1
                              : distance < distances.back() || distance > distances.back() + most_missing)
            return std::nullopt;
        distances.push_back(distance);
    }
    return distances;
}

// Where the book counts its pages anew in each chapter and runs of its chapters count so, a
// chapter too short to show three numbers ("1-1", "1-2", or "1-1", "1-3" over a missing page)
// counts on a run of its own: its series' numbers count on from 1 up, on pages that no run covers.
void add_short_chapters(const std::map<std::string, std::vector<NumberedPage>>& by_series, PageRuns& runs,
                        std::set<long>& on_runs) {
    std::vector<PageStretch> chapters;
    for (const auto& [series, stretches] : runs.stretches)
        if (counts_by_chapter(series)) chapters.insert(chapters.end(), stretches.begin(), stretches.end());
    if (chapters.empty()) return;
    const auto covered = [&](long position) {
        return on_runs.contains(position) ||
               std::any_of(chapters.begin(), chapters.end(), [&](const PageStretch& stretch) {
                   return stretch.first <= position && position <= stretch.last;
               });
    };
    for (const auto& [series, pages] : by_series) {
        if (!counts_by_chapter(series) || runs.stretches.contains(series) || pages.size() >= 3) continue;
        const std::optional<std::vector<long>> distances = counting_distances(pages);
        if (!distances || std::any_of(pages.begin(), pages.end(),
                                      [&](const NumberedPage& page) { return covered(page.position); }))
            continue;
        for (std::size_t page = 0; page < pages.size(); ++page) {
            runs.stretches[series].push_back(
                {pages[page].position, pages[page].position, (*distances)[page]});
            on_runs.insert(pages[page].position);
        }
    }
}

}  // namespace

bool PageRuns::on_run(const PageNumber& number, long position) const {
    const auto found = stretches.find(number.series);
    if (found == stretches.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [&](const PageStretch& stretch) {
        return stretch.first <= position && position <= stretch.last &&
               number.value - position == stretch.offset;
    });
}

PageRuns choose_page_runs(const std::vector<std::pair<long, std::vector<SeenNumber>>>& numbers_by_page,
                          std::size_t page_count) {
    std::map<std::string, std::vector<NumberedPage>> by_series;
    for (const auto& [position, numbers] : numbers_by_page)
        for (const SeenNumber& seen : numbers) {
            std::vector<NumberedPage>& pages = by_series[seen.number.series];
            if (pages.empty() || pages.back().position != position) pages.push_back({position, {}});
            const long distance = seen.number.value - position;
            if (seen.outermost) (seen.at_foot ? pages.back().at_foot : pages.back().at_head).insert(distance);
            Weight& weight = pages.back().distances[distance];
            weight.first += seen.outermost ? 1 : 0;
            ++weight.second;
        }
    PageRuns runs;
    std::set<long> on_runs;
    for (const auto& [series, pages] : by_series) {
        std::map<long, std::vector<std::size_t>> by_distance;
        for (std::size_t page = 0; page < pages.size(); ++page)
            for (const auto& [distance, count] : pages[page].distances) by_distance[distance].push_back(page);
        std::set<long> strong;
        for (const auto& [distance, keeping] : by_distance)
            if (keeping.size() >= 3) strong.insert(distance);
        std::vector<Candidate> candidates;
        for (const long distance : strong)
            for (Candidate& c : stretches_of(distance, by_distance[distance], pages, strong))
                candidates.push_back(std::move(c));
        const std::vector<Candidate> chosen = choose_stretches(std::move(candidates));
        std::vector<Candidate> taken = short_pieces(chosen, pages);
        taken.insert(taken.end(), chosen.begin(), chosen.end());
        std::size_t held = 0;
        for (const Candidate& c : taken) held += c.positions.size();
        if (held * 2 <= pages.size()) continue;
        std::sort(taken.begin(), taken.end(),
                  [](const Candidate& a, const Candidate& b) { return a.stretch.first < b.stretch.first; });
        for (const Candidate& c : taken) {
            runs.stretches[series].push_back(c.stretch);
            on_runs.insert(c.positions.begin(), c.positions.end());
        }
    }
    add_short_chapters(by_series, runs, on_runs);
    if (on_runs.size() < (page_count + 1) / 2) runs.stretches.clear();
    return runs;
}

}  // namespace converter_core::pdf
