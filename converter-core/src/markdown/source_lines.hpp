#pragma once

// Markdown source split into its lines, as the Markdown library numbers them.

#include <string_view>
#include <vector>

namespace converter_core {

// The pieces between line feeds, each line feed ending one: joined again with "\n" they give the
// text back byte for byte.
inline std::vector<std::string_view> source_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace converter_core
