#include "engine/pdf/body_repeats.hpp"

#include <algorithm>
#include <unordered_map>

#include "common/ascii_text.hpp"
#include "engine/pdf/shown_lines.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

using quirevane::common::is_ascii_punctuation;

// The repeat key of an ASCII line, built in one pass as `repeat_key` of the line as shown builds
// it, and given up (empty) once it grows longer than `longest`: most lines of a body are far longer
// than any running line. `ascii` is left false, and nothing built, for a line of other characters.
std::string ascii_repeat_key(std::string_view text, std::size_t longest, bool& ascii) {
    constexpr char number_sign = '\x1e';
    std::string key;
    ascii = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            ascii = false;
            return {};
        }
        if (text[i] == '\\' && i + 1 < text.size() && is_ascii_punctuation(text[i + 1])) ++i;
        const char c = text[i] == '\t' ? ' ' : quirevane::common::lower_ascii(text[i]);
        if (c >= '0' && c <= '9') {
            if (!key.ends_with(number_sign)) key += number_sign;
        } else if (c != ' ' || !key.ends_with(' ')) {
            key += c;
        }
        if (key.size() > longest) return {};
    }
    return key;
}

}  // namespace

std::unordered_set<std::string> running_lines_inside_bodies(const std::vector<BandedPage>& pages) {
    std::unordered_map<std::string, std::size_t> inside;  // by key, the pages it stands inside
    std::size_t longest = 0;
    for (const BandedPage& page : pages)
        for (const std::string& shown : page.running) {
            const std::string key = repeat_key(shown);
            longest = std::max(longest, key.size());
            inside.emplace(key, 0);
        }
    std::unordered_set<std::string> repeated;
    if (inside.empty()) return repeated;
    for (const BandedPage& page : pages) {
        std::unordered_set<std::string> seen;
        for (const std::string_view line : page.inner) {
            const std::string_view text = trim(line);
            bool ascii = true;
            std::string key = ascii_repeat_key(text, longest, ascii);
            // Escapes and runs of spaces aside, a line far longer than every running line shows
            // as none of them.
            if (!ascii && text.size() <= 4 * longest + 16) key = repeat_key(collapsed(spaced_text(text)));
            const auto found = key.empty() ? inside.end() : inside.find(key);
            if (found == inside.end() || !seen.insert(found->first).second) continue;
            if (++found->second == 2) repeated.insert(found->first);
        }
    }
    return repeated;
}

}  // namespace converter_core::pdf
