#include "engine/markdown/pipe_table_bound.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/markdown/source_lines.hpp"
#include "engine/markdown/table_writer.hpp"

namespace converter_core {
namespace {

// How many delimiter rows that open no table one paragraph may hold as they are: the library
// reads the whole paragraph again at each one, looking for a table header.
constexpr std::size_t unopened_delimiter_limit = 16;

using quirevane::common::is_html_space;
using quirevane::common::trim_html_space;

// A line's container marks (indentation and block quote marks) and what follows them.
struct Line {
    std::string_view prefix;
    std::string_view content;
};

Line split_line(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && (is_html_space(line[at]) || line[at] == '>')) ++at;
    return {line.substr(0, at), line.substr(at)};
}

bool is_blank(std::string_view line) {
    return trim_html_space(line).empty();
}

// The cells of a table line as the Markdown library splits them: at every "|" that no backslash
// escapes, an outer "|" at either end taking no cell.
std::vector<std::string_view> cells_of(std::string_view content) {
    content = trim_html_space(content);
    if (content.starts_with('|')) content.remove_prefix(1);
    if (content.ends_with('|') && !content.ends_with("\\|")) content.remove_suffix(1);
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= content.size(); ++at) {
        if (at < content.size() && (content[at] != '|' || (at > 0 && content[at - 1] == '\\'))) continue;
        cells.push_back(trim_html_space(content.substr(start, at - start)));
        start = at + 1;
    }
    return cells;
}

// The run of "`" or "~" that opens or closes a fenced code block, if the line starts with one.
std::optional<std::string_view> fence_of(std::string_view content) {
    if (content.empty() || (content.front() != '`' && content.front() != '~')) return std::nullopt;
    const std::size_t length = std::min(content.find_first_not_of(content.front()), content.size());
    if (length < 3) return std::nullopt;
    return content.substr(0, length);
}

// The line with `extra` empty cells (or delimiter cells) added at its end.
std::string widened(std::string_view line, std::size_t extra, std::string_view cell) {
    while (!line.empty() && is_html_space(line.back())) line.remove_suffix(1);
    std::string out(line);
    if (!out.ends_with('|') || out.ends_with("\\|")) out += " |";
    for (std::size_t i = 0; i < extra; ++i) out += " " + std::string(cell) + " |";
    return out;
}

// The table of lines [first, end) (header, delimiter row, body rows) as the Markdown library may
// parse it.
std::vector<std::string> bounded_table(const std::vector<std::string_view>& lines, std::size_t first,
                                       std::size_t end) {
    const std::size_t columns = cells_of(split_line(lines[first + 1]).content).size();
    const std::size_t header_cells = cells_of(split_line(lines[first]).content).size();
    std::size_t widest = columns;
    std::size_t cells = header_cells;
    for (std::size_t row = first + 2; row < end; ++row) {
        const std::size_t row_cells = cells_of(split_line(lines[row]).content).size();
        widest = std::max(widest, row_cells);
        cells += row_cells;
    }
    std::vector<std::string> out;
    if (!grid_fits(widest, end - first - 1, cells)) {
        const std::string_view prefix = split_line(lines[first]).prefix;
        const std::string separator(prefix.substr(0, prefix.find_last_not_of(" \t") + 1));
        out.push_back(separator);
        for (std::size_t row = first; row < end; ++row) {
            if (row == first + 1) continue;
            const Line line = split_line(lines[row]);
            const std::string paragraph = row_paragraph(cells_of(line.content));
            if (paragraph.empty()) continue;
            out.push_back(std::string(line.prefix) + paragraph);
            out.push_back(separator);
        }
        return out;
    }
    for (std::size_t row = first; row < end; ++row) out.emplace_back(lines[row]);
    if (widest > columns && header_cells == columns) {
        out[0] = widened(lines[first], widest - columns, "");
        out[1] = widened(lines[first + 1], widest - columns, "---");
    }
    return out;
}

// Whether the delimiter row at `row` may reach the library escaped: it is no indented code, and
// it heads no table of the delimiter row after it.
bool may_escape_delimiter_row(const std::vector<std::string_view>& lines, std::size_t row) {
    const std::string_view prefix = split_line(lines[row]).prefix;
    const std::size_t last_mark = prefix.rfind('>');
    if (prefix.size() - (last_mark == std::string_view::npos ? 0 : last_mark + 1) >= 4) return false;
    if (row + 1 >= lines.size()) return true;
    const std::string_view next = split_line(lines[row + 1]).content;
    return !is_table_delimiter_row(next) ||
           cells_of(next).size() != cells_of(split_line(lines[row]).content).size();
}

// The delimiter row with its first "|" escaped, so that the library reads it as paragraph text,
// which it is already: it shows the same characters.
std::string escaped_delimiter_row(std::string_view line) {
    const std::size_t pipe = line.find('|');
    return std::string(line.substr(0, pipe)) + '\\' + std::string(line.substr(pipe));
}

}  // namespace

bool is_table_delimiter_row(std::string_view content) {
    if (content.find('|') == std::string_view::npos) return false;
    const auto cells = cells_of(content);
    return std::all_of(cells.begin(), cells.end(), [](std::string_view cell) {
        if (cell.starts_with(':')) cell.remove_prefix(1);
        if (cell.ends_with(':')) cell.remove_suffix(1);
        return !cell.empty() && cell.find_first_not_of('-') == std::string_view::npos;
    });
}

std::string bound_pipe_tables(std::string_view markdown) {
    // A table's delimiter row holds a "|": text without one holds no table.
    if (markdown.find('|') == std::string_view::npos) return std::string(markdown);
    std::vector<std::string_view> lines = source_lines(markdown);
    std::deque<std::string> escaped_rows;  // the delimiter rows of `lines` that reach the library escaped
    std::vector<std::string> out;
    std::optional<std::string_view> open_fence;
    std::size_t unopened_delimiters = 0;  // in the paragraph of line `at`
    std::size_t at = 0;
    while (at < lines.size()) {
        const auto fence = fence_of(split_line(lines[at]).content);
        if (fence && !open_fence) {
            open_fence = fence;
        } else if (fence && fence->front() == open_fence->front() && fence->size() >= open_fence->size()) {
            open_fence.reset();
        }
        const bool table_starts = !fence && !open_fence && at + 1 < lines.size() &&
                                  !is_blank(split_line(lines[at]).content) &&
                                  is_table_delimiter_row(split_line(lines[at + 1]).content);
        if (fence || open_fence || is_blank(split_line(lines[at]).content)) unopened_delimiters = 0;
        // The library opens a table only where the header has as many cells as the delimiter row.
        if (table_starts && cells_of(split_line(lines[at]).content).size() !=
                                cells_of(split_line(lines[at + 1]).content).size()) {
            out.emplace_back(lines[at++]);
            // The escaped row is read on as the paragraph line it is, before the line after it.
            if (++unopened_delimiters > unopened_delimiter_limit && may_escape_delimiter_row(lines, at))
                lines[at] = escaped_rows.emplace_back(escaped_delimiter_row(lines[at]));
            continue;
        }
        if (!table_starts) {
            out.emplace_back(lines[at++]);
            continue;
        }
        unopened_delimiters = 0;
        // The table ends at a line its container holds nothing on (a quote's ">" alone, too).
        std::size_t end = at + 2;
        while (end < lines.size() && !is_blank(split_line(lines[end]).content) &&
               !fence_of(split_line(lines[end]).content))
            ++end;
        std::vector<std::string> table = bounded_table(lines, at, end);
        std::move(table.begin(), table.end(), std::back_inserter(out));
        at = end;
    }
    std::string text;
    for (std::size_t row = 0; row < out.size(); ++row) {
        if (row > 0) text += '\n';
        text += out[row];
    }
    return text;
}

}  // namespace converter_core
