#include "engine/markdown/table_writer.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "common/ascii_text.hpp"

namespace converter_core {
namespace {

constexpr std::size_t widest_column_span = 1000;
constexpr std::size_t longest_row_span = 65534;
// A grid may have this many places whatever its cells, and beyond that this many per cell: a
// place costs a few bytes of Markdown, a cell at least a few bytes of the page.
constexpr std::size_t places_always_allowed = 4096;
constexpr std::size_t places_per_cell = 16;
// The Markdown library's time grows with the square of a table's width, so no grid is wider.
constexpr std::size_t widest_grid = 1000;

std::size_t grid_place_limit(std::size_t cells) {
    return std::max(places_always_allowed, places_per_cell * cells);
}

std::size_t span_of(std::string_view value, std::size_t largest, std::size_t when_zero) {
    std::size_t at = 0;
    while (at < value.size() && quirevane::common::is_html_space(value[at])) ++at;
    if (at < value.size() && value[at] == '+') ++at;
    if (at == value.size() || value[at] < '0' || value[at] > '9') return 1;
    std::size_t span = 0;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at)
        span = std::min(largest, span * 10 + static_cast<std::size_t>(value[at] - '0'));
    return span == 0 ? when_zero : span;
}

// Where each row's cells start on the grid, and the grid's width: only the columns in which a
// cell starts have width in a browser, so a span reaching past them (a note row's colspan="100")
// is cut back to them, and a grid column no cell opens is left out.
struct Placement {
    std::size_t width = 0;
    std::vector<std::vector<std::pair<std::size_t, const TableCell*>>> starts;  // per row
};

// Per row, the first row after its row group.
std::vector<std::size_t> group_ends(const std::vector<TableRow>& rows) {
    std::vector<std::size_t> ends(rows.size());
    for (std::size_t r = rows.size(); r-- > 0;)
        ends[r] = r + 1 < rows.size() && rows[r + 1].group == rows[r].group ? ends[r + 1] : r + 1;
    return ends;
}

// The columns that row spans from rows above cover, as runs of columns each covered down to a row,
// so that a wide span costs as little as a narrow one. Every run visited counts one step.
class RowSpanCover {
public:
    // The first column at or after `column` that no span covers in row `row`.
    std::size_t first_free(std::size_t column, std::size_t row, std::size_t& steps) {
        auto run = runs_.upper_bound(column);
        if (run != runs_.begin() && std::prev(run)->second.end > column) --run;
        while (run != runs_.end() && run->first <= column) {
            ++steps;
            if (run->second.until > row) {
                column = run->second.end;
                ++run;
            } else {
                run = runs_.erase(run);  // a span that ended above this row
            }
        }
        return column;
    }

    // Covers the columns [first, end) down to row `until`; where a span from above overlaps, the
    // longer one stays.
    void cover(std::size_t first, std::size_t end, std::size_t until, std::size_t& steps) {
        split_at(first);
        split_at(end);
        std::size_t uncovered = first;
        auto run = runs_.lower_bound(first);
        while (run != runs_.end() && run->first < end) {
            ++steps;
            if (run->second.until > until) {
                if (run->first > uncovered) runs_.emplace_hint(run, uncovered, Run{run->first, until});
                uncovered = run->second.end;
                ++run;
            } else {
                run = runs_.erase(run);
            }
        }
        if (uncovered < end) runs_.emplace(uncovered, Run{end, until});
    }

private:
    struct Run {
        std::size_t end = 0;
        std::size_t until = 0;  // the first row the run does not cover
    };

    void split_at(std::size_t column) {
        auto run = runs_.upper_bound(column);
        if (run == runs_.begin()) return;
        --run;
        if (run->first < column && run->second.end > column) {
            runs_.emplace(column, Run{run->second.end, run->second.until});
            run->second.end = column;
        }
    }

    std::map<std::size_t, Run> runs_;  // by first column
};

// Lays the cells out as a browser does: each at the first column of its row that no span from
// above covers, a row span ending with its row group. Gives up as soon as its work would pass
// the places a grid of `cells` cells may have, or when the grid of opened columns does not fit.
std::optional<Placement> place_cells(const std::vector<TableRow>& rows, std::size_t cells) {
    const std::size_t limit = grid_place_limit(cells);
    Placement placement;
    placement.starts.resize(rows.size());
    const std::vector<std::size_t> group_end = group_ends(rows);
    RowSpanCover cover;
    std::size_t steps = 0;
    std::vector<std::size_t> opened;  // every column a cell starts in
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::size_t column = 0;
        for (const TableCell& cell : rows[r].cells) {
            column = cover.first_free(column, r, steps);
            const std::size_t last_row =
                cell.row_span == 0 ? group_end[r] : std::min(group_end[r], r + cell.row_span);
            if (last_row > r + 1) cover.cover(column, column + cell.column_span, last_row, steps);
            if (++steps > limit) return std::nullopt;
            placement.starts[r].emplace_back(column, &cell);
            opened.push_back(column);
            column += cell.column_span;
        }
    }
    std::sort(opened.begin(), opened.end());
    opened.erase(std::unique(opened.begin(), opened.end()), opened.end());
    if (!grid_fits(opened.size(), rows.size(), cells)) return std::nullopt;
    for (auto& row : placement.starts)
        for (auto& [column, cell] : row)
            column = static_cast<std::size_t>(std::lower_bound(opened.begin(), opened.end(), column) -
                                              opened.begin());
    placement.width = opened.size();
    return placement;
}

std::string grid_row(const std::vector<std::pair<std::size_t, const TableCell*>>& starts, std::size_t width) {
    std::string line = "|";
    auto next = starts.begin();
    for (std::size_t column = 0; column < width; ++column) {
        line += ' ';
        if (next != starts.end() && next->first == column) {
            line += next->second->text;
            ++next;
        }
        line += " |";
    }
    return line;
}

std::string pipe_table(const std::vector<TableRow>& rows, const Placement& placement) {
    std::vector<std::size_t> written;  // rows holding a cell of their own
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!placement.starts[r].empty()) written.push_back(r);
    }
    if (written.empty()) return {};
    std::string out;
    auto body = written.begin();
    if (rows[written.front()].header) {
        out = grid_row(placement.starts[written.front()], placement.width);
        ++body;
    } else {
        out = grid_row({}, placement.width);
    }
    out += "\n|";
    for (std::size_t column = 0; column < placement.width; ++column) out += " --- |";
    for (; body != written.end(); ++body) out += "\n" + grid_row(placement.starts[*body], placement.width);
    return out;
}

std::string row_paragraphs(const std::vector<TableRow>& rows) {
    std::string out;
    for (const TableRow& row : rows) {
        std::vector<std::string_view> texts;
        for (const TableCell& cell : row.cells) texts.emplace_back(cell.text);
        std::string paragraph = row_paragraph(texts);
        if (paragraph.empty()) continue;
        if (!out.empty()) out += "\n\n";
        out += paragraph;
    }
    return out;
}

bool is_thematic_break_or_underline(std::string_view line) {
    const char mark = line.front();
    if (mark != '-' && mark != '*' && mark != '_' && mark != '=') return false;
    return std::all_of(line.begin(), line.end(),
                       [mark](char c) { return c == mark || c == ' ' || c == '\t'; });
}

// A backslash before whatever would make the paragraph's first line start another block.
std::string escape_block_start(std::string_view text) {
    if (text.empty()) return {};
    const char first = text.front();
    const bool marker_then_space = text.size() == 1 || text[1] == ' ' || text[1] == '\t';
    if (first == '#' || first == '>' || first == '=' ||
        ((first == '-' || first == '+' || first == '*') && marker_then_space) || text.starts_with("```") ||
        text.starts_with("~~~") || is_thematic_break_or_underline(text)) {
        return "\\" + std::string(text);
    }
    std::size_t digits = 0;
    while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits > 0 && digits < text.size() && (text[digits] == '.' || text[digits] == ')'))
        return std::string(text.substr(0, digits)) + "\\" + std::string(text.substr(digits));
    return std::string(text);
}

}  // namespace

std::size_t column_span_of(std::string_view value) {
    return span_of(value, widest_column_span, 1);
}

std::size_t row_span_of(std::string_view value) {
    return span_of(value, longest_row_span, 0);
}

bool grid_fits(std::size_t columns, std::size_t rows, std::size_t cells) {
    return columns <= widest_grid && (rows == 0 || columns <= grid_place_limit(cells) / rows);
}

std::string table_markdown(const std::vector<TableRow>& rows) {
    std::size_t cells = 0;
    for (const TableRow& row : rows) cells += row.cells.size();
    const std::optional<Placement> placement = place_cells(rows, cells);
    return placement ? pipe_table(rows, *placement) : row_paragraphs(rows);
}

std::string row_paragraph(const std::vector<std::string_view>& cells) {
    std::string paragraph;
    for (std::string_view cell : cells) {
        std::string text;
        for (std::size_t at = 0; at < cell.size(); ++at) {
            if (cell[at] == '\\' && at + 1 < cell.size() && cell[at + 1] == '|') continue;
            text += cell[at];
        }
        if (text.empty()) continue;
        if (!paragraph.empty()) paragraph += " | ";
        paragraph += text;
    }
    return escape_block_start(paragraph);
}

}  // namespace converter_core
