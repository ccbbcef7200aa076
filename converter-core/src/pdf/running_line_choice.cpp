#include "engine/pdf/running_line_choice.hpp"

#include <algorithm>

namespace converter_core::pdf {
namespace {

std::size_t half_of(std::size_t pages) {
    return (pages + 1) / 2;
}

std::size_t parity_of(long position) {
    return static_cast<std::size_t>(position % 2 == 0 ? 0 : 1);
}

}  // namespace

void Sightings::add(const std::string& text, long position) {
    std::vector<long>& seen = pages[text];
    const auto at = std::lower_bound(seen.begin(), seen.end(), position);
    if (at == seen.end() || *at != position) seen.insert(at, position);
}

bool RunningLines::of_parity(const std::string& text, long position) const {
    return parity[parity_of(position)].contains(text);
}

RunningLines choose_running_lines(const Sightings& sightings, const BookPages& pages,
                                  const std::array<bool, 2>& titles_run) {
    RunningLines chosen;
    std::array<TextSet, 2> own;
    for (const auto& [text, seen] : sightings.pages) {
        if (seen.size() >= std::max<std::size_t>(3, half_of(pages.count))) chosen.book.insert(text);
        std::array<std::size_t, 2> on{};
        for (const long position : seen) ++on[parity_of(position)];
        const auto reaches = [&](std::size_t parity) {
            return on[parity] >= std::max<std::size_t>(3, half_of(pages.by_parity[parity]));
        };
        // A head of its own stands on half the pages of its parity and not on half the others.
        for (std::size_t parity = 0; parity < 2; ++parity)
            if (reaches(parity) && !reaches(1 - parity)) own[parity].insert(text);
    }
    for (std::size_t parity = 0; parity < 2; ++parity) chosen.carries_head[parity] = !own[parity].empty();
    // Half of one parity alone is a line that happens to repeat, not a head that alternates: the
    // other parity carries a head of its own, or the titles of the chapters.
    const auto carries = [&](std::size_t parity) {
        return chosen.carries_head[parity] || titles_run[parity];
    };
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

std::array<bool, 2> title_runs(const TitleCount& count, const std::array<bool, 2>& carries_head) {
    const std::size_t shown = count.shown[0] + count.shown[1];
    const bool on_half = shown >= half_of(count.pages[0] + count.pages[1]);
    std::array<bool, 2> runs{};
    for (std::size_t parity = 0; parity < 2; ++parity) {
        const bool on_parity = count.shown[parity] >= std::max<std::size_t>(1, half_of(count.pages[parity]));
        runs[parity] =
            shown >= 2 && on_parity && (on_half || (carries_head[1 - parity] && count.shown[parity] >= 2));
    }
    return runs;
}

}  // namespace converter_core::pdf
