#pragma once

// A table whose grid is far larger than its cells: 160 header cells of 50 columns each over 250
// one-cell rows, some 9 KB of HTML.

#include <fmt/format.h>

#include <string>

namespace quirevane::test_support {

inline std::string wide_table_html() {
    std::string html = "<table><tr>";
    for (int i = 1; i <= 160; ++i) html += fmt::format("<th colspan=\"50\">H{}</th>", i);
    html += "</tr>";
    for (int i = 1; i <= 250; ++i) html += fmt::format("<tr><td>row {}</td></tr>", i);
    return html + "</table>";
}

}  // namespace quirevane::test_support
