#include "engine/pdf/running_line_choice.hpp"

#include <algorithm>
#include <set>

namespace converter_core::pdf {
namespace {

// Half the pages of a group, and two pages at least: one page tells no running line.
bool reaches(std::size_t count, std::size_t group_size) {
    return count >= std::max<std::size_t>(2, (group_size + 1) / 2);
}

long distance(long number, std::size_t position) {
    return number - static_cast<long>(position);
}

// The page numbers that keep their distance to the page's position on two pages or more.
std::unordered_map<long, std::size_t> pages_by_distance(const std::vector<Sighting>& seen) {
    std::unordered_map<long, std::size_t> pages;
    for (const Sighting& sighting : seen)
        if (sighting.number) ++pages[distance(*sighting.number, sighting.position)];
    return pages;
}

// The sightings of a line that run with the pages: every one of a line without a number; of a
// line that carries one, those whose number runs with the pages.
std::vector<Sighting> running_with_pages(const std::vector<Sighting>& seen) {
    const auto pages = pages_by_distance(seen);
    std::vector<Sighting> running;
    for (const Sighting& sighting : seen)
        if (!sighting.number || pages.at(distance(*sighting.number, sighting.position)) >= 2)
            running.push_back(sighting);
    return running;
}

bool runs_through_book(const std::vector<Sighting>& seen, std::size_t pages) {
    std::size_t odd = 0;
    for (const Sighting& sighting : seen) odd += sighting.position % 2;
    return reaches(seen.size(), pages) || reaches(odd, pages / 2) ||
           reaches(seen.size() - odd, pages - pages / 2);
}

}  // namespace

RunningLines choose_running_lines(const Sightings& sightings, const PageGroups& groups) {
    RunningLines chosen;
    chosen.in_chapter.resize(groups.chapter_size.size());
    const std::size_t pages = groups.chapter_of.size();
    for (const auto& [text, seen] : sightings) {
        const std::vector<Sighting> running = running_with_pages(seen);
        if (runs_through_book(running, pages)) {
            chosen.everywhere.insert(text);
            continue;
        }
        std::unordered_map<std::size_t, std::size_t> outer_by_chapter;
        for (const Sighting& sighting : running)
            if (sighting.outer) ++outer_by_chapter[groups.chapter_of[sighting.position]];
        for (const auto& [chapter, count] : outer_by_chapter)
            if (reaches(count, groups.chapter_size[chapter])) chosen.in_chapter[chapter].insert(text);
    }
    return chosen;
}

bool page_numbers_run(const std::vector<std::vector<long>>& numbers_by_position) {
    std::unordered_map<long, std::set<std::size_t>> pages;
    std::set<std::size_t> numbered;
    for (std::size_t position = 0; position < numbers_by_position.size(); ++position)
        for (const long number : numbers_by_position[position]) {
            pages[distance(number, position)].insert(position);
            numbered.insert(position);
        }
    std::set<std::size_t> running;
    for (const auto& [offset, on] : pages)
        if (on.size() >= 2) running.insert(on.begin(), on.end());
    // More pages whose numbers run than pages whose numbers do not.
    return reaches(running.size(), numbers_by_position.size()) && running.size() * 2 > numbered.size();
}

}  // namespace converter_core::pdf
