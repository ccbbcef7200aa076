#include "engine/pdf/preprocessor.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/engine_log.hpp"
#include "engine/pdf/text_lines.hpp"
#include "engine/regex_text.hpp"

namespace converter_core::pdf {
namespace {

const std::string log_target = "quirevane::pdf::preprocessor";
constexpr std::size_t edge_window = 5;

// RE2's \s and \d are ASCII only; the OCR text needs the Unicode classes.
std::string superscript_pattern() {
    const std::string space = unicode_space();
    return "\\$" + space + "*(?:\\\\?\\{" + space + "*\\\\?\\}" + space + "*)?\\^" + space +
           "*(?:\\{(?P<num>\\p{Nd}+)\\}|(?P<num_unboxed>\\p{Nd}+))" + space + "*\\$";
}

using Counts = std::unordered_map<std::string, std::size_t>;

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

// A page number standing on its own: "12", "- 12 -", "Page 12".
bool is_page_number_line(std::string_view text) {
    static const RE2 page_number("(?:[Pp]age\\s*)?[-\\x{2013}\\x{2014}]?\\s*\\d+\\s*[-\\x{2013}\\x{2014}]?");
    return RE2::FullMatch(text, page_number);
}

bool runs_on_into_formula(const std::vector<std::string_view>& lines, std::size_t at) {
    std::size_t next = at + 1;
    while (next < lines.size() && is_blank(lines[next])) ++next;
    if (next == lines.size()) return false;
    const std::string_view following = trim(lines[next]);
    return following.starts_with('$') || following.starts_with('\\');
}

// A line that may be printed as a running head or foot: no heading, no single character, no
// formula sign or LaTeX command, no sentence fragment that ends in a colon, comma, semicolon or
// hyphen.
bool may_be_running_line(std::string_view text) {
    if (text.size() < 2 || text.starts_with('#')) return false;
    if (text.find('$') != std::string_view::npos || text.find('\\') != std::string_view::npos) return false;
    return !text.ends_with(':') && !text.ends_with(',') && !text.ends_with('-') && !text.ends_with(';');
}

// Which lines of a page may be a running head or foot: such a line outside every display formula
// the page opens and closes, that does not run on into a formula. The lines of a formula broken
// across the page's top or foot are judged as any other, since the running line printed there
// stands among them. At the top edge of the page (above it only blank lines and page numbers) a
// line is printed apart from what follows it: a page whose body opens with a formula, or with the
// rest of one broken across the page break, keeps its head a candidate.
std::vector<bool> running_head_candidates(const std::vector<std::string_view>& lines, bool& in_display) {
    const std::vector<bool> inside = lines_in_page_formulas(lines, in_display);
    std::vector<bool> candidate(lines.size(), false);
    bool at_top_edge = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = trim(lines[i]);
        if (text.empty()) continue;
        candidate[i] =
            !inside[i] && may_be_running_line(text) && (at_top_edge || !runs_on_into_formula(lines, i));
        at_top_edge = at_top_edge && is_page_number_line(text);
    }
    return candidate;
}

// Adds one to the count of every qualifying trimmed line of the window, once per page.
void count_window(const std::vector<std::string_view>& lines, const std::vector<bool>& candidate,
                  std::size_t begin, std::size_t end, Counts& counts) {
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = begin; i < end; ++i) {
        if (!candidate[i]) continue;
        const std::string_view text = trim(lines[i]);
        if (seen.insert(text).second) ++counts[std::string(text)];
    }
}

std::unordered_set<std::string> reaching(const Counts& counts, std::size_t threshold) {
    std::unordered_set<std::string> set;
    for (const auto& [text, count] : counts)
        if (count >= threshold) set.insert(text);
    return set;
}

std::string filter_repeated_edge_lines(const std::vector<std::string_view>& lines,
                                       const std::vector<bool>& candidate,
                                       const std::unordered_set<std::string>& headers,
                                       const std::unordered_set<std::string>& footers) {
    const std::size_t footer_start = lines.size() > edge_window ? lines.size() - edge_window : 0;
    std::vector<std::string_view> kept;
    kept.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!candidate[i]) {
            kept.push_back(lines[i]);
            continue;
        }
        const std::string text(trim(lines[i]));
        const bool header = i < edge_window && headers.contains(text);
        const bool footer = i >= footer_start && footers.contains(text);
        if (!header && !footer) kept.push_back(lines[i]);
    }
    return std::string(trim(join_lines(kept)));
}

bool is_rule_line(std::string_view text) {
    if (text.size() < 3) return false;
    const char first = text[0];
    if (first != '-' && first != '*' && first != '_') return false;
    return std::all_of(text.begin(), text.end(), [first](char c) { return c == first; });
}

bool confirms_footnote_block(std::string_view text) {
    if (text.empty()) return false;
    if (text.starts_with("[^") && text.find("]:") != std::string_view::npos) return true;
    return text.starts_with(':') || (text[0] >= '0' && text[0] <= '9');
}

bool is_ordered_list_start(std::string_view text) {
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    return digits > 0 && digits + 1 < text.size() && (text[digits] == '.' || text[digits] == ')') &&
           (text[digits + 1] == ' ' || text[digits + 1] == '\t');
}

// The page's own running foot, printed below its notes: a few words that end no sentence and no
// fragment. Where the running lines are not removed (fewer than three pages, a foot that differs
// from page to page), it stands under the notes.
bool is_short_foot_line(std::string_view text) {
    constexpr std::size_t most_words = 8;
    return split_at_white_space(text).size() <= most_words &&
           std::string_view(".!?:;,-").find(text.back()) == std::string_view::npos;
}

// Whether everything from line `start` to the end of the page is footnote text: every line
// opens a note ("[^…"), continues a definition (":" or any line right below a "[^…]:" line), is
// a bare note number or a page number, or is the page's short foot line (below it only page
// numbers), so body text or a list item below ends the search.
bool is_foot_block(const std::vector<std::string_view>& lines, std::size_t start) {
    std::size_t foot_line = lines.size();
    while (foot_line > start &&
           (is_blank(lines[foot_line - 1]) || is_page_number_line(trim(lines[foot_line - 1]))))
        --foot_line;
    bool in_definition = false;
    for (std::size_t i = start; i < lines.size(); ++i) {
        const std::string_view text = trim(lines[i]);
        if (text.empty()) {
            in_definition = false;
            continue;
        }
        const bool note = text.starts_with("[^") || text.starts_with(':') ||
                          (text[0] >= '0' && text[0] <= '9' && !is_ordered_list_start(text));
        const bool foot = is_page_number_line(text) || (i + 1 == foot_line && is_short_foot_line(text));
        if (!note && !in_definition && !foot) return false;
        if (note)
            in_definition = text.starts_with(':') ||
                            (text.starts_with("[^") && text.find("]:") != std::string_view::npos);
    }
    return true;
}

std::string replace_superscript_numbers(std::string_view markdown, const RE2& pattern) {
    return replace_all(markdown, pattern, [](const std::vector<std::string_view>& groups) {
        const std::string_view digits = groups[1].data() ? groups[1] : groups[2];
        return "<sup>" + std::string(digits) + "</sup>";
    });
}

}  // namespace

std::vector<OcrPageInput> remove_repeated_edge_lines(const std::vector<OcrPageInput>& pages) {
    const auto threshold = static_cast<std::size_t>(std::ceil(static_cast<double>(pages.size()) * 0.5));
    Counts header_counts;
    Counts footer_counts;
    std::vector<std::vector<std::string_view>> lines(pages.size());
    std::vector<std::vector<bool>> candidates(pages.size());
    // A display formula broken across a page break runs on into the next page read.
    bool in_display = false;
    for (const OcrPageInput* page : pages_in_reading_order(pages)) {
        const auto at = static_cast<std::size_t>(page - pages.data());
        lines[at] = split_lines(page->markdown);
        candidates[at] = running_head_candidates(lines[at], in_display);
        const std::size_t count = lines[at].size();
        count_window(lines[at], candidates[at], 0, std::min(edge_window, count), header_counts);
        count_window(lines[at], candidates[at], count > edge_window ? count - edge_window : 0, count,
                     footer_counts);
    }
    const auto headers = reaching(header_counts, threshold);
    const auto footers = reaching(footer_counts, threshold);
    if (headers.empty() && footers.empty()) return pages;
    engine_logger(log_target)
        ->info("Detected {} header line(s) and {} footer line(s) to remove", headers.size(), footers.size());
    std::vector<OcrPageInput> cleaned;
    cleaned.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        cleaned.push_back({pages[i].index,
                           filter_repeated_edge_lines(lines[i], candidates[i], headers, footers),
                           pages[i].images});
    }
    return cleaned;
}

std::string convert_superscript_numbers(std::string_view markdown) {
    const RE2 pattern(superscript_pattern());
    return replace_superscript_numbers(markdown, pattern);
}

std::string remove_footnote_markers(std::string_view text) {
    static const RE2 inline_footnote("<sup>(\\p{Nd}+)</sup>");
    static const RE2 inline_marker("\\[\\^(\\p{Nd}+)\\]");
    return std::string(trim(delete_all(delete_all(text, inline_footnote), inline_marker)));
}

std::string strip_trailing_footnotes(std::string_view markdown) {
    const auto lines = split_lines(markdown);
    std::optional<std::size_t> block_start;
    for (std::size_t i = 0; i < lines.size() && !block_start; ++i) {
        // Only the foot of the page is searched: from a note down to the end, nothing but notes.
        if (!trim_start(lines[i]).starts_with("[^") || !is_foot_block(lines, i)) continue;
        for (std::size_t j = i; j < std::min(i + 5, lines.size()); ++j) {
            if (confirms_footnote_block(trim(lines[j]))) {
                block_start = i;
                break;
            }
        }
    }
    if (!block_start) return remove_footnote_markers(markdown);
    std::size_t cut = *block_start;
    while (cut > 0) {
        const std::string_view above = trim(lines[cut - 1]);
        if (!above.empty() && !is_rule_line(above)) break;
        --cut;
    }
    const std::vector<std::string_view> kept(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(cut));
    return remove_footnote_markers(trim_end(join_lines(kept)));
}

std::vector<OcrPageInput> preprocess_ocr_pages(const std::vector<OcrPageInput>& pages) {
    std::vector<OcrPageInput> result = pages.size() > 2 ? remove_repeated_edge_lines(pages) : pages;
    const RE2 superscript(superscript_pattern());
    for (auto& page : result) {
        page.markdown = strip_trailing_footnotes(replace_superscript_numbers(page.markdown, superscript));
    }
    return result;
}

}  // namespace converter_core::pdf
