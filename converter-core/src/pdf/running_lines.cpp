#include "engine/pdf/running_lines.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/ascii_text.hpp"
#include "engine/engine_log.hpp"
#include "engine/pdf/code_ranges.hpp"
#include "engine/pdf/table_rows.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

using quirevane::common::is_ascii_letter;
using quirevane::common::is_ascii_punctuation;

const std::string log_target = "quirevane::pdf::preprocessor";
// How many written lines at each end of a page are counted as its head and its foot.
constexpr std::size_t edge_window = 5;

using Counts = std::unordered_map<std::string, std::size_t>;
using TextSet = std::unordered_set<std::string>;

// One page's lines with what the pass judges them by.
struct PageLines {
    std::vector<std::string_view> lines;
    std::vector<std::string> shown;    // trimmed, the Markdown escapes undone
    std::vector<std::size_t> written;  // the lines that are not blank, top to bottom
    std::vector<bool> candidate;       // may be counted as a running line and go from a window
};

std::size_t display_delimiters(std::string_view text) {
    std::size_t delimiters = 0;
    for (std::size_t at = text.find("$$"); at != std::string_view::npos; at = text.find("$$", at + 2))
        ++delimiters;
    return delimiters;
}

// The lines of a page inside a display formula that opens and closes on it. `in_display` says
// whether a formula runs into the page from the page before, and is left saying whether one runs
// on into the next.
std::vector<bool> lines_in_page_formulas(const std::vector<std::string_view>& lines, bool& in_display) {
    std::vector<bool> inside(lines.size(), false);
    std::optional<std::size_t> opened_here;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (display_delimiters(trim(lines[i])) % 2 == 0) continue;
        if (in_display && opened_here) std::fill(inside.begin() + *opened_here, inside.begin() + i + 1, true);
        opened_here = in_display ? std::nullopt : std::optional(i);
        in_display = !in_display;
    }
    return inside;
}

// A page number standing on its own, in digits or small roman numerals: "12", "- 12 -", "Page 12",
// "Page 12 of 40", "xii". A single letter is as likely a line of the text and is no page number.
bool is_page_number_line(std::string_view text) {
    static const RE2 page_number(
        "(?:[Pp]age\\s*)?[-\\x{2013}\\x{2014}]?\\s*(\\d+|[ivxlcdm]+)"
        "(?:\\s+of\\s+\\d+)?\\s*[-\\x{2013}\\x{2014}]?");
    static const RE2 roman("m{0,3}(?:cm|cd|d?c{0,3})(?:xc|xl|l?x{0,3})(?:ix|iv|v?i{0,3})");
    re2::StringPiece number;
    if (!RE2::FullMatch(re2::StringPiece(text.data(), text.size()), page_number, &number)) return false;
    return (number[0] >= '0' && number[0] <= '9') || (number.size() > 1 && RE2::FullMatch(number, roman));
}

// The text as the reader is shown it: a backslash before ASCII punctuation is a Markdown escape,
// and a run of spaces and tabs shows as one space.
std::string shown_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && is_ascii_punctuation(text[i + 1])) ++i;
        const bool space = text[i] == ' ' || text[i] == '\t';
        if (space && shown.ends_with(' ')) continue;
        shown += space ? ' ' : text[i];
    }
    return shown;
}

// A dollar sign no escape makes text, or a LaTeX command.
bool holds_formula(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$') return true;
        if (text[i] != '\\' || i + 1 == text.size()) continue;
        if (is_ascii_letter(text[i + 1])) return true;
        if (is_ascii_punctuation(text[i + 1])) ++i;
    }
    return false;
}

bool runs_on_into_formula(const std::vector<std::string_view>& lines, std::size_t at) {
    std::size_t next = at + 1;
    while (next < lines.size() && is_blank(lines[next])) ++next;
    if (next == lines.size()) return false;
    const std::string_view following = trim(lines[next]);
    return following.starts_with('$') || following.starts_with('\\');
}

// A line that may be printed as a running head or foot: no heading, no single character, no
// formula, no sentence fragment that ends in a colon, comma, semicolon or hyphen.
bool may_be_running_line(std::string_view text, std::string_view shown) {
    if (shown.size() < 2 || text.starts_with('#') || holds_formula(text)) return false;
    return !shown.ends_with(':') && !shown.ends_with(',') && !shown.ends_with('-') && !shown.ends_with(';');
}

// Whether the page ends inside a formula that goes on on the next page: a display formula, or a
// "\[" or a "$" left open by the last paragraph that holds any of these signs (the page's foot,
// its number and running lines, holds none).
bool ends_inside_formula(const std::vector<std::string_view>& lines, bool in_display) {
    bool open = false;
    bool in_bracket = false;
    bool in_dollar = false;
    bool signs = false;
    const auto end_paragraph = [&] {
        if (signs) open = in_bracket || in_dollar;
        in_bracket = in_dollar = signs = false;
    };
    for (const std::string_view line : lines) {
        if (is_blank(line)) end_paragraph();
        for (std::size_t at = 0; at < line.size(); ++at) {
            const bool escaped = is_backslash_escaped(line, at);
            if (line[at] == '$' && !escaped) {
                signs = true;
                if (at + 1 < line.size() && line[at + 1] == '$')
                    ++at;
                else
                    in_dollar = !in_dollar;
            } else if ((line[at] == '[' || line[at] == ']') && escaped) {
                signs = true;
                in_bracket = line[at] == '[';
            }
        }
    }
    end_paragraph();
    return in_display || open;
}

// The first written line that holds a formula or starts with "$" or a backslash.
std::size_t first_formula_line(const std::vector<std::string_view>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = trim(lines[i]);
        if (holds_formula(text) || text.starts_with('$') || text.starts_with('\\')) return i;
    }
    return lines.size();
}

// What the page break before a page falls inside: a display formula ("$$"), or any formula.
struct BreakState {
    bool in_display = false;
    bool in_formula = false;
};

// Which lines of a page may be counted as a running head or foot: such a line outside every
// display formula the page opens and closes, that does not run on into a formula. The lines of a
// formula broken across the page's top or foot are judged as any other, since the running line
// printed there stands among them. At the top edge of the page (above it only blank lines and
// page numbers) a line is printed apart from what follows it: a page whose body opens with a
// formula keeps its head a candidate. So does every line above the rest of a formula broken
// across the page break, since no sentence of the body stands there. `state` is left saying what
// the break after the page falls inside.
PageLines read_page(std::string_view markdown, BreakState& state) {
    PageLines page;
    page.lines = split_lines(markdown);
    const std::size_t apart_above = state.in_formula ? first_formula_line(page.lines) : 0;
    const std::vector<bool> inside = lines_in_page_formulas(page.lines, state.in_display);
    // A table continued over the pages repeats its header row and rule on each: they are no
    // running lines.
    const std::vector<bool> table_rows = table_row_lines(page.lines);
    state.in_formula = ends_inside_formula(page.lines, state.in_display);
    page.candidate.assign(page.lines.size(), false);
    bool at_top_edge = true;
    for (std::size_t i = 0; i < page.lines.size(); ++i) {
        const std::string_view text = trim(page.lines[i]);
        page.shown.push_back(shown_text(text));
        if (text.empty()) continue;
        page.written.push_back(i);
        page.candidate[i] = !inside[i] && !table_rows[i] && may_be_running_line(text, page.shown[i]) &&
                            (at_top_edge || i < apart_above || !runs_on_into_formula(page.lines, i));
        at_top_edge = at_top_edge && is_page_number_line(text);
    }
    return page;
}

std::vector<std::size_t> head_window(const PageLines& page) {
    return {page.written.begin(), page.written.begin() + std::min(edge_window, page.written.size())};
}

std::vector<std::size_t> foot_window(const PageLines& page) {
    return {page.written.end() - std::min(edge_window, page.written.size()), page.written.end()};
}

// Adds one to the count of every candidate of the window, once per page for each shown text.
void count_window(const PageLines& page, const std::vector<std::size_t>& window, Counts& counts) {
    std::unordered_set<std::string_view> seen;
    for (const std::size_t i : window)
        if (page.candidate[i] && seen.insert(page.shown[i]).second) ++counts[page.shown[i]];
}

TextSet reaching(const Counts& counts, std::size_t threshold) {
    TextSet set;
    for (const auto& [text, count] : counts)
        if (count >= threshold) set.insert(text);
    return set;
}

// The page without its running lines. Above the first line of the body and below the last (the
// edge bands: blank lines, page numbers and the running lines of that edge), a running line goes
// whatever follows it, and the page numbers go with it. Within the head and foot windows a
// running line that is a candidate on this page goes too.
std::string filter_repeated_edge_lines(const PageLines& page, const TextSet& headers,
                                       const TextSet& footers) {
    const std::size_t count = page.lines.size();
    std::vector<bool> dropped(count, false);
    const auto in_band = [&](std::size_t i, const TextSet& running) {
        return is_page_number_line(page.shown[i]) || running.contains(page.shown[i]);
    };
    std::size_t body_start = 0;
    for (; body_start < count; ++body_start) {
        if (page.shown[body_start].empty()) continue;
        if (!in_band(body_start, headers)) break;
        dropped[body_start] = true;
    }
    for (std::size_t end = count; end > body_start; --end) {
        if (page.shown[end - 1].empty()) continue;
        if (!in_band(end - 1, footers)) break;
        dropped[end - 1] = true;
    }
    for (const std::size_t i : head_window(page))
        if (page.candidate[i] && headers.contains(page.shown[i])) dropped[i] = true;
    for (const std::size_t i : foot_window(page))
        if (page.candidate[i] && footers.contains(page.shown[i])) dropped[i] = true;

    std::vector<std::string_view> kept;
    kept.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (!dropped[i]) kept.push_back(page.lines[i]);
    return std::string(trim(join_lines(kept)));
}

}  // namespace

std::vector<OcrPageInput> remove_repeated_edge_lines(const std::vector<OcrPageInput>& pages) {
    const auto threshold = static_cast<std::size_t>(std::ceil(static_cast<double>(pages.size()) * 0.5));
    Counts header_counts;
    Counts footer_counts;
    std::vector<PageLines> read(pages.size());
    // A formula broken across a page break runs on into the next page read.
    BreakState state;
    for (const OcrPageInput* page : pages_in_reading_order(pages)) {
        PageLines& lines = read[static_cast<std::size_t>(page - pages.data())];
        lines = read_page(page->markdown, state);
        count_window(lines, head_window(lines), header_counts);
        count_window(lines, foot_window(lines), footer_counts);
    }
    const TextSet headers = reaching(header_counts, threshold);
    const TextSet footers = reaching(footer_counts, threshold);
    if (headers.empty() && footers.empty()) return pages;
    engine_logger(log_target)
        ->info("Detected {} header line(s) and {} footer line(s) to remove", headers.size(), footers.size());
    std::vector<OcrPageInput> cleaned;
    cleaned.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        cleaned.push_back(
            {pages[i].index, filter_repeated_edge_lines(read[i], headers, footers), pages[i].images});
    return cleaned;
}

}  // namespace converter_core::pdf
