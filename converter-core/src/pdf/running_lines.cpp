#include "engine/pdf/running_lines.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/ascii_text.hpp"
#include "engine/engine_log.hpp"
#include "engine/pdf/chapter_headings.hpp"
#include "engine/pdf/code_ranges.hpp"
#include "engine/pdf/page_numbers.hpp"
#include "engine/pdf/running_line_choice.hpp"
#include "engine/pdf/table_rows.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

using quirevane::common::is_ascii_letter;
using quirevane::common::is_ascii_punctuation;

const std::string log_target = "quirevane::pdf::preprocessor";
// How many written lines at each end of a page are counted as its head and its foot.
constexpr std::size_t edge_window = 5;

// How many lines nearest an edge a head or foot that follows the chapter stands among.
constexpr std::size_t outer_lines = 2;
// Set between a line's words and the side its page number was taken from, so that a line that
// carries its number is never compared with one that does not (a title page's title).
constexpr char number_side_mark = '\x1f';

// A way to compare a line: as shown, or as shown without its page number.
struct LineKey {
    std::string text;
    std::optional<long> number;
};

// One page's lines with what the pass judges them by. Only the lines of the edge windows are
// judged; the rest are body.
struct PageLines {
    std::vector<std::string_view> lines;
    std::vector<std::size_t> written;          // the lines that are not blank, top to bottom
    std::vector<bool> candidate;               // may be counted as a running line and go from a window
    std::vector<std::vector<LineKey>> keys;    // of the candidates
    std::vector<long> edge_numbers;            // of the lines of the windows that are only a page number
    std::optional<std::string> chapter_title;  // of a chapter heading in the head window, case folded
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

// The text as the reader is shown it, case aside.
std::string folded(std::string_view shown) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(shown.data(), static_cast<int32_t>(shown.size())))
        .foldCase()
        .toUTF8String(out);
    return out;
}

std::vector<LineKey> keys_of(const std::string& shown) {
    std::vector<LineKey> keys{{shown, std::nullopt}};
    if (whole_line_page_number(shown)) return keys;
    for (const LineWithoutNumber& rest : without_page_number(shown))
        keys.push_back({rest.side == NumberSide::Start ? number_side_mark + std::string(rest.text)
                                                       : std::string(rest.text) + number_side_mark,
                        rest.number});
    return keys;
}

bool is_chapter_title(const std::string& shown, const std::string& title) {
    if (folded(shown) == title) return true;
    const std::vector<LineWithoutNumber> rests = without_page_number(shown);
    return std::any_of(rests.begin(), rests.end(),
                       [&](const auto& rest) { return folded(rest.text) == title; });
}

std::optional<std::string> chapter_title_of(std::string_view text) {
    const auto heading = parse_markdown_heading(text);
    if (!heading || heading->level > 3) return std::nullopt;
    return folded(shown_text(heading->title));
}

// The written lines of a page's head window, from the top, and of its foot window, from the foot.
std::vector<std::size_t> head_window(const PageLines& page) {
    return {page.written.begin(), page.written.begin() + std::min(edge_window, page.written.size())};
}

std::vector<std::size_t> foot_window(const PageLines& page) {
    return {page.written.rbegin(), page.written.rbegin() + std::min(edge_window, page.written.size())};
}

// What the page break before a page falls inside: a display formula ("$$"), or any formula.
struct BreakState {
    bool in_display = false;
    bool in_formula = false;
};

// Which lines of the edge windows may be counted as a running head or foot: such a line outside
// every display formula the page opens and closes, that does not run on into a formula. The
// lines of a formula broken across the page's top or foot are judged as any other, since the
// running line printed there stands among them. At the top edge of the page (above it only blank
// lines and page numbers) a line is printed apart from what follows it: a page whose body opens
// with a formula keeps its head a candidate. So does every line above the rest of a formula
// broken across the page break, since no sentence of the body stands there. `state` is left
// saying what the break after the page falls inside.
PageLines read_page(std::string_view markdown, BreakState& state) {
    PageLines page;
    page.lines = split_lines(markdown);
    const std::size_t apart_above = state.in_formula ? first_formula_line(page.lines) : 0;
    const std::vector<bool> inside = lines_in_page_formulas(page.lines, state.in_display);
    const std::vector<bool> table_rows = table_row_lines(page.lines);
    state.in_formula = ends_inside_formula(page.lines, state.in_display);
    for (std::size_t i = 0; i < page.lines.size(); ++i)
        if (!is_blank(page.lines[i])) page.written.push_back(i);
    page.candidate.assign(page.lines.size(), false);
    page.keys.resize(page.lines.size());
    // The top edge: the lines above the first written line that is not a page number.
    const auto first_body = std::find_if(page.written.begin(), page.written.end(), [&](std::size_t i) {
        return !whole_line_page_number(trim(page.lines[i])).has_value();
    });
    const std::size_t top_edge_end = first_body == page.written.end() ? page.lines.size() : *first_body;
    std::vector<bool> judged(page.lines.size(), false);
    const auto judge = [&](std::size_t i) {
        if (judged[i]) return;
        judged[i] = true;
        const std::string_view text = trim(page.lines[i]);
        // A table continued over the pages repeats its header row and rule on each: they are no
        // running lines, nor page numbers.
        if (table_rows[i]) return;
        const std::string shown = shown_text(text);
        if (const auto number = whole_line_page_number(shown)) page.edge_numbers.push_back(*number);
        page.candidate[i] = !inside[i] && may_be_running_line(text, shown) &&
                            (i <= top_edge_end || i < apart_above || !runs_on_into_formula(page.lines, i));
        if (page.candidate[i]) page.keys[i] = keys_of(shown);
    };
    for (const std::size_t i : head_window(page)) {
        judge(i);
        if (!page.chapter_title) page.chapter_title = chapter_title_of(trim(page.lines[i]));
    }
    for (const std::size_t i : foot_window(page)) judge(i);
    return page;
}

// Adds the page's sightings of every candidate of the window, once per page for each key; the
// window runs from the edge inwards.
void count_window(const PageLines& page, const std::vector<std::size_t>& window, std::size_t position,
                  Sightings& sightings) {
    std::unordered_set<std::string_view> seen;
    for (std::size_t rank = 0; rank < window.size(); ++rank)
        for (const LineKey& key : page.keys[window[rank]])
            if (seen.insert(key.text).second)
                sightings[key.text].push_back({position, key.number, rank < outer_lines});
}

// What makes a line at one edge of a page its furniture.
struct EdgeRules {
    const TextSet& everywhere;
    const TextSet& in_chapter;
    const std::optional<std::string>& chapter_title;
    bool page_numbers_go;
};

// Whether a line of the edge band is furniture: a page number when they go, a running line of the
// book, or a line written as a running head may be (see `may_be_running_line`) that runs through
// its chapter or is the chapter's title. A heading never is.
bool is_furniture(std::string_view line, const EdgeRules& rules) {
    const std::string_view text = trim(line);
    if (text.starts_with('#')) return false;
    const std::string shown = shown_text(text);
    if (rules.page_numbers_go && whole_line_page_number(shown)) return true;
    const std::vector<LineKey> keys = keys_of(shown);
    if (std::any_of(keys.begin(), keys.end(),
                    [&](const LineKey& key) { return rules.everywhere.contains(key.text); }))
        return true;
    if (!may_be_running_line(text, shown)) return false;
    return std::any_of(keys.begin(), keys.end(),
                       [&](const LineKey& key) { return rules.in_chapter.contains(key.text); }) ||
           (rules.chapter_title && is_chapter_title(shown, *rules.chapter_title));
}

// A line carrying a page number stands at the edge it runs along; inside the window only the
// line as shown is compared, so that a line of the body that ends in a number stays.
bool in_set(const PageLines& page, std::size_t i, const TextSet& set) {
    return page.candidate[i] && set.contains(page.keys[i].front().text);
}

// The lines of a page that go. Above the first line of the body and below the last (the edge
// bands: blank lines and the furniture of that edge) the furniture goes whatever follows it.
// Within the head and foot windows a running line of the book that is a candidate on this page
// goes too.
std::vector<bool> furniture_lines(const PageLines& page, const EdgeRules& head, const EdgeRules& foot) {
    const std::size_t count = page.lines.size();
    std::vector<bool> dropped(count, false);
    std::size_t body_start = 0;
    for (; body_start < count; ++body_start) {
        if (is_blank(page.lines[body_start])) continue;
        if (!is_furniture(page.lines[body_start], head)) break;
        dropped[body_start] = true;
    }
    for (std::size_t end = count; end > body_start; --end) {
        if (is_blank(page.lines[end - 1])) continue;
        if (!is_furniture(page.lines[end - 1], foot)) break;
        dropped[end - 1] = true;
    }
    for (const std::size_t i : head_window(page))
        if (in_set(page, i, head.everywhere)) dropped[i] = true;
    for (const std::size_t i : foot_window(page))
        if (in_set(page, i, foot.everywhere)) dropped[i] = true;
    return dropped;
}

std::string without_lines(const PageLines& page, const std::vector<bool>& dropped) {
    std::vector<std::string_view> kept;
    kept.reserve(page.lines.size());
    for (std::size_t i = 0; i < page.lines.size(); ++i)
        if (!dropped[i]) kept.push_back(page.lines[i]);
    return std::string(trim(join_lines(kept)));
}

struct Chapters {
    PageGroups groups;
    std::vector<std::optional<std::string>> titles;  // case folded, by chapter
};

// Chapters start where a chapter heading stands in a page's head window; the pages before the
// first one are a chapter without a title.
Chapters chapters_of(const std::vector<const PageLines*>& in_order) {
    Chapters chapters{{{}, {0}}, {std::nullopt}};
    for (const PageLines* page : in_order) {
        if (page->chapter_title) {
            if (chapters.groups.chapter_size.back() > 0) {
                chapters.groups.chapter_size.push_back(0);
                chapters.titles.emplace_back();
            }
            chapters.titles.back() = page->chapter_title;
        }
        chapters.groups.chapter_of.push_back(chapters.groups.chapter_size.size() - 1);
        ++chapters.groups.chapter_size.back();
    }
    return chapters;
}

}  // namespace

std::vector<OcrPageInput> remove_repeated_edge_lines(const std::vector<OcrPageInput>& pages) {
    std::vector<PageLines> read(pages.size());
    std::vector<const PageLines*> in_order;
    std::array<Sightings, 2> sightings;  // at the heads, at the feet
    std::vector<std::vector<long>> numbers;
    // A formula broken across a page break runs on into the next page read.
    BreakState state;
    for (const OcrPageInput* page : pages_in_reading_order(pages)) {
        PageLines& lines = read[static_cast<std::size_t>(page - pages.data())];
        lines = read_page(page->markdown, state);
        count_window(lines, head_window(lines), in_order.size(), sightings[0]);
        count_window(lines, foot_window(lines), in_order.size(), sightings[1]);
        numbers.push_back(lines.edge_numbers);
        in_order.push_back(&lines);
    }
    const Chapters chapters = chapters_of(in_order);
    const PageGroups& groups = chapters.groups;
    const RunningLines heads = choose_running_lines(sightings[0], groups);
    const RunningLines feet = choose_running_lines(sightings[1], groups);
    const bool found = !heads.everywhere.empty() || !feet.everywhere.empty();

    const auto drop_furniture = [&](bool page_numbers_go) {
        std::vector<std::vector<bool>> dropped(pages.size());
        for (std::size_t position = 0; position < in_order.size(); ++position) {
            const std::size_t chapter = groups.chapter_of[position];
            const PageLines& page = *in_order[position];
            const EdgeRules head{heads.everywhere, heads.in_chapter[chapter], chapters.titles[chapter],
                                 page_numbers_go};
            const EdgeRules foot{feet.everywhere, feet.in_chapter[chapter], chapters.titles[chapter],
                                 page_numbers_go};
            dropped[static_cast<std::size_t>(&page - read.data())] = furniture_lines(page, head, foot);
        }
        return dropped;
    };
    const auto any_dropped = [](const std::vector<std::vector<bool>>& dropped) {
        return std::any_of(dropped.begin(), dropped.end(), [](const std::vector<bool>& lines) {
            return std::find(lines.begin(), lines.end(), true) != lines.end();
        });
    };
    // The page numbers go with the running lines; alone, when they run with the pages.
    const bool page_numbers_go = found || page_numbers_run(numbers);
    std::vector<std::vector<bool>> dropped = drop_furniture(page_numbers_go);
    const bool furniture_found = found || any_dropped(dropped);
    if (!page_numbers_go && furniture_found) dropped = drop_furniture(true);
    if (!furniture_found) return pages;
    engine_logger(log_target)
        ->info("Detected {} header line(s) and {} footer line(s) to remove", heads.everywhere.size(),
               feet.everywhere.size());
    std::vector<OcrPageInput> cleaned;
    cleaned.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        cleaned.push_back({pages[i].index, without_lines(read[i], dropped[i]), pages[i].images});
    return cleaned;
}

}  // namespace converter_core::pdf
