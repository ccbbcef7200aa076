#include "engine/pdf/body_repeats.hpp"

#include <algorithm>
#include <unordered_map>

#include "engine/pdf/shown_lines.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {

std::unordered_set<std::string> running_lines_inside_bodies(const std::vector<BandedPage>& pages) {
    std::unordered_map<std::string, std::size_t> inside;  // by key, the pages it stands inside
    std::size_t longest = 0;
    for (const BandedPage& page : pages)
        for (const std::string& shown : page.running) {
            inside.emplace(repeat_key(shown), 0);
            longest = std::max(longest, shown.size());
        }
    std::unordered_set<std::string> repeated;
    if (inside.empty()) return repeated;
    for (const BandedPage& page : pages) {
        std::unordered_set<std::string> seen;
        for (const std::string_view line : page.inner) {
            const std::string_view text = trim(line);
            // Escapes and runs of spaces aside, a line far longer than every running line shows
            // as none of them; most lines of the body are spared the comparison.
            if (text.size() > 4 * longest + 16) continue;
            const auto found = inside.find(repeat_key(collapsed(spaced_text(text))));
            if (found == inside.end() || !seen.insert(found->first).second) continue;
            if (++found->second == 2) repeated.insert(found->first);
        }
    }
    return repeated;
}

}  // namespace converter_core::pdf
