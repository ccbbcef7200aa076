/*
 * Finds a label by trimming and lower-casing it, then searching the standard's table by halves,
 * which works only while that table is sorted by label in byte order.
 */
#include "common/net/encoding_labels.hpp"

#include <algorithm>
#include <string>

#include "common/ascii_text.hpp"

namespace quirevane::common {

std::optional<std::string_view> encoding_for_label(std::string_view label) {
    const std::string wanted = lower_ascii(trim_html_space(label));
    const auto labels = standard_encoding_labels();
    const auto found = std::ranges::lower_bound(labels, std::string_view(wanted), {}, &EncodingLabel::label);
    if (found == labels.end() || found->label != wanted) return std::nullopt;
    return found->encoding;
}

}  // namespace quirevane::common
