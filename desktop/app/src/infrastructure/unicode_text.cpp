/*
 * Narrows a view from both ends without copying, so the result points into the caller's text and
 * lives only as long as that does.
 */
#include "infrastructure/unicode_text.hpp"

#include <glib.h>

namespace quirevane::infrastructure {

std::string_view trim_unicode_space(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        // Steps back a whole code point, because a space can take several bytes.
        const char* last = g_utf8_find_prev_char(begin, end);
        if (last == nullptr || !g_unichar_isspace(g_utf8_get_char(last))) break;
        end = last;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace quirevane::infrastructure
