/*
 * Follows a pipe table across page breaks by its header cells. table_at_end names the table a page
 * closes with, and rows_going_on tests whether the next page opens with more of it. Passing the
 * former's result back as `continued` carries the header over pages that hold nothing but rows.
 */
#include "engine/pdf/continued_tables.hpp"

#include "engine/pdf/table_rows.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

bool is_row(std::string_view line) {
    return !is_blank(line) && holds_cell_separator(line);
}

}  // namespace

std::optional<OpenTable> table_at_end(std::string_view page_text, const std::optional<OpenTable>& continued) {
    const std::size_t last_feed = page_text.rfind('\n');
    // Testing the last line first spares splitting pages that end in other text.
    if (!is_row(page_text.substr(last_feed == std::string_view::npos ? 0 : last_feed + 1)))
        return std::nullopt;
    const std::vector<std::string_view> lines = split_lines(page_text);
    std::size_t top = lines.size();
    while (top > 0 && is_row(lines[top - 1])) --top;
    if (top == 0 && continued) return continued;
    // Starting one below `top` ensures that the line above a rule is a row of this block.
    for (std::size_t i = top + 1; i < lines.size(); ++i) {
        if (!is_table_rule(lines[i])) continue;
        std::vector<std::string> header = table_cells(lines[i - 1]);
        if (header.size() != table_cells(lines[i]).size()) return std::nullopt;
        return OpenTable{std::move(header)};
    }
    return std::nullopt;
}

std::optional<std::string_view> rows_going_on(const OpenTable& table, std::string_view page_text) {
    const std::vector<std::string_view> lines = split_lines(page_text);
    if (lines.empty() || !is_row(lines[0])) return std::nullopt;
    if (lines.size() < 2 || !is_table_rule(lines[1]))
        return table_cells(lines[0]).size() == table.header.size() ? std::optional(page_text) : std::nullopt;
    const bool header_again =
        table_cells(lines[0]) == table.header && table_cells(lines[1]).size() == table.header.size();
    if (!header_again || lines.size() < 3 || !is_row(lines[2])) return std::nullopt;
    // The lines are views into `page_text`, so the pointer difference is the third line's offset.
    return page_text.substr(static_cast<std::size_t>(lines[2].data() - page_text.data()));
}

}  // namespace converter_core::pdf
