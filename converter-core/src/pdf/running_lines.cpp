#include "engine/pdf/running_lines.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/ascii_text.hpp"
#include "engine/engine_log.hpp"
#include "engine/pdf/body_lines.hpp"
#include "engine/pdf/body_repeats.hpp"
#include "engine/pdf/chapter_headings.hpp"
#include "engine/pdf/chapter_labels.hpp"
#include "engine/pdf/code_ranges.hpp"
#include "engine/pdf/page_join.hpp"
#include "engine/pdf/page_numbers.hpp"
#include "engine/pdf/page_runs.hpp"
#include "engine/pdf/running_line_choice.hpp"
#include "engine/pdf/shown_lines.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

using quirevane::common::is_ascii_letter;
using quirevane::common::is_ascii_punctuation;

const std::string log_target = "quirevane::pdf::preprocessor";
// How deep into a page from each edge its furniture may reach, in written lines.
constexpr std::size_t edge_window = 5;
// Set between a line's words and the side its page number was taken from, so that a line that
// carries its number is never compared with one that does not (a title page's title).
constexpr char number_side_mark = '\x1f';

enum Edge : std::size_t { Head = 0, Foot = 1 };

// A line with its page number taken off one end, compared by its words and that end.
struct CarriedNumber {
    std::string key;
    std::string folded_words;
    PageNumber number;
};

// How a line of an edge window is compared.
struct LineView {
    std::string shown;               // as the reader is shown it, one space between words
    std::string folded;              // as shown, case aside
    std::optional<PageNumber> lone;  // when the line is nothing but a page number
    std::vector<CarriedNumber> carried;
};

// One page's lines with what the pass judges them by. Only the lines of the edge windows are
// judged; the rest are body.
struct PageLines {
    long position = 0;
    std::size_t side = 0;  // of the spread, as the book's pages give it
    std::vector<std::string_view> lines;
    std::vector<std::size_t> written;  // the lines that are not blank, top to bottom
    std::vector<bool> body_only;       // never furniture
    std::vector<bool> candidate;       // may be a running line
    // A candidate that runs on into a formula, as a sentence of the body may: counted only beside
    // the pages that show it as a running line elsewhere (see Sightings).
    std::vector<bool> leads_into_formula;
    std::vector<std::pair<std::size_t, LineView>> views;  // of the judged lines, by line

    const LineView& view(std::size_t line) const {
        static const LineView unjudged;
        const auto found =
            std::find_if(views.begin(), views.end(), [&](const auto& entry) { return entry.first == line; });
        return found == views.end() ? unjudged : found->second;
    }
    std::vector<std::size_t> sections;  // the sections the page belongs to
    // Filled as the edges are read.
    std::array<std::size_t, 2> band{};     // written lines known as furniture, from each edge
    std::array<std::size_t, 2> counted{};  // the band depth whose outermost line was counted, plus one
    std::optional<Edge> number_edge;       // where the page's own number stands
    bool number_at_both_edges = false;     // when the book prints it at both
    std::array<bool, 2> number_taken{};    // a page number, at each edge
    std::array<bool, 2> own_head_taken{};  // a head of its parity or chapter, at each edge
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

// A line that may be printed as a running head or foot: no single character, no formula, no
// sentence fragment that ends in a colon, comma, semicolon or hyphen.
bool may_be_running_line(std::string_view text, std::string_view shown) {
    if (shown.size() < 2 || holds_formula(text)) return false;
    return !shown.ends_with(':') && !shown.ends_with(',') && !shown.ends_with('-') && !shown.ends_with(';');
}

// The first written line that holds a formula or starts with "$" or a backslash.
std::size_t first_formula_line(const std::vector<std::string_view>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = trim(lines[i]);
        if (holds_formula(text) || text.starts_with('$') || text.starts_with('\\')) return i;
    }
    return lines.size();
}

// Whether the page ends inside a formula that goes on on the next page: a display formula, or a
// "\[" or a "$" left open by the last paragraph that holds any of these signs (the page's foot,
// its number and running lines, holds none). A page between the two ends of a formula holds none
// of these signs but only its LaTeX: the formula open at its top (`open_above`) goes on past it.
bool ends_inside_formula(const std::vector<std::string_view>& lines, bool in_display, bool open_above) {
    bool open = false;
    bool any_signs = false;
    bool in_bracket = false;
    bool in_dollar = false;
    bool signs = false;
    const auto end_paragraph = [&] {
        if (signs) open = in_bracket || in_dollar;
        any_signs = any_signs || signs;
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
    if (!any_signs) open = open_above && first_formula_line(lines) < lines.size();
    return in_display || open;
}

LineView view_of(std::string_view text, bool candidate) {
    const std::string spaced = spaced_text(text);
    LineView view{collapsed(spaced), {}, {}, {}};
    view.lone = whole_line_page_number(view.shown);
    if (!candidate) return view;
    if (view.lone) return view;
    view.folded = folded(view.shown);
    for (const LineWithoutNumber& rest : without_page_number(spaced)) {
        const std::string words = collapsed(rest.text);
        view.carried.push_back(
            {rest.side == NumberSide::Start ? number_side_mark + words : words + number_side_mark,
             folded(words), rest.number});
    }
    // A stamp that carries the page's number inside it, after the word for "page".
    if (view.carried.empty() && !holds_formula(text))
        if (const auto inside = page_number_inside(view.shown))
            view.carried.push_back(
                {std::string(inside->before) + number_side_mark + std::string(inside->after),
                 folded(std::string(inside->before) + std::string(inside->after)), inside->number});
    return view;
}

// The written lines of a page's head window, from the top, and of its foot window, from the foot.
std::vector<std::size_t> window(const PageLines& page, Edge edge) {
    const std::size_t size = std::min(edge_window, page.written.size());
    if (edge == Head) return {page.written.begin(), page.written.begin() + size};
    return {page.written.rbegin(), page.written.rbegin() + size};
}

// What the page break before a page falls inside: a display formula ("$$"), or any formula.
struct BreakState {
    bool in_display = false;
    bool in_formula = false;
};

// Which lines of the edge windows may be counted as a running head or foot: such a line outside
// every display formula the page opens and closes, that does not run on into a formula (one that
// does counts only beside pages where it does not). The
// lines of a formula broken across the page's top or foot are judged as any other, since the
// running line printed there stands among them. At the top edge of the page (above it only blank
// lines and page numbers) a line is printed apart from what follows it: a page whose body opens
// with a formula keeps its head a candidate. So does every line above the rest of a formula
// broken across the page break, since no sentence of the body stands there. `state` is left
// saying what the break after the page falls inside.
PageLines read_page(long position, std::string_view markdown, BreakState& state) {
    PageLines page;
    page.position = position;
    page.lines = split_lines(markdown);
    const std::size_t apart_above = state.in_formula ? first_formula_line(page.lines) : 0;
    const std::vector<bool> inside = lines_in_page_formulas(page.lines, state.in_display);
    page.body_only = body_only_lines(page.lines);
    state.in_formula = ends_inside_formula(page.lines, state.in_display, state.in_formula);
    for (std::size_t i = 0; i < page.lines.size(); ++i)
        if (!is_blank(page.lines[i])) page.written.push_back(i);
    page.candidate.assign(page.lines.size(), false);
    page.leads_into_formula.assign(page.lines.size(), false);
    // The top edge: the lines above the first written line that is not a page number.
    const auto first_body = std::find_if(page.written.begin(), page.written.end(), [&](std::size_t i) {
        return !whole_line_page_number(collapsed(spaced_text(trim(page.lines[i])))).has_value();
    });
    const std::size_t top_edge_end = first_body == page.written.end() ? page.lines.size() : *first_body;
    for (const Edge edge : {Head, Foot})
        for (const std::size_t i : window(page, edge)) {
            if (page.body_only[i] || !page.view(i).shown.empty()) continue;
            const std::string_view text = trim(page.lines[i]);
            const bool leads =
                !inside[i] && i > top_edge_end && i >= apart_above && runs_on_into_formula(page.lines, i);
            // A line leading into a formula is compared as shown alone: it carries no page number.
            const LineView& view = page.views.emplace_back(i, view_of(text, !inside[i] && !leads)).second;
            // A number alone on its line is a page number or a line of the body, never a running line.
            page.candidate[i] = !inside[i] && !view.lone && may_be_running_line(text, view.shown);
            page.leads_into_formula[i] = leads && page.candidate[i];
        }
    return page;
}

// A chapter or section, from its heading's page to the page the next heading of its rank or a
// higher one stands on. Its rank is its heading's level, then the count of the numbers its label
// joins by dots ("2.3" within "2"), so that a section's pages stay the pages of its chapter.
struct Section {
    std::vector<std::string> titles;  // case folded: as written, and without its label
    std::pair<int, std::size_t> rank;
    std::array<std::size_t, 2> pages{};
};

// How many numbers joined by dots open the title ("2.3.1 Glass" three, "Glass" none).
std::size_t dotted_numbers(std::string_view title) {
    std::size_t numbers = 0;
    std::size_t at = 0;
    while (at < title.size() && title[at] >= '0' && title[at] <= '9') {
        ++numbers;
        while (at < title.size() && title[at] >= '0' && title[at] <= '9') ++at;
        if (at + 1 >= title.size() || title[at] != '.' || title[at + 1] < '0' || title[at + 1] > '9') break;
        ++at;
    }
    return numbers;
}

// The sections whose headings (of levels 1 to 3) stand on the page, with their titles; a heading
// that is only its label takes its title from the written line below it.
std::vector<Section> sections_on(const PageLines& page) {
    std::vector<Section> found;
    for (std::size_t w = 0; w < page.written.size(); ++w) {
        const auto heading = parse_markdown_heading(trim(page.lines[page.written[w]]));
        if (!heading || heading->level > 3) continue;
        const std::string title = folded(collapsed(spaced_text(heading->title)));
        std::string bare = without_label(title);
        if (bare.empty() && w + 1 < page.written.size()) {
            const std::string_view below = trim(page.lines[page.written[w + 1]]);
            const auto next = parse_markdown_heading(below);
            bare = folded(collapsed(spaced_text(next ? std::string_view(next->title) : below)));
        }
        Section section;
        section.rank = {heading->level, dotted_numbers(title)};
        for (const std::string& text : {title, bare})
            if (text.size() >= 2 &&
                std::find(section.titles.begin(), section.titles.end(), text) == section.titles.end())
                section.titles.push_back(text);
        found.push_back(std::move(section));
    }
    return found;
}

// Every page belongs to the sections in force at its top (a chapter and the sections within it)
// and to those whose headings it holds.
std::vector<Section> assign_sections(std::vector<PageLines*>& in_order) {
    std::vector<Section> sections;
    std::vector<std::size_t> open;  // the sections in force, the chapter first
    for (PageLines* page : in_order) {
        std::vector<Section> on_page = sections_on(*page);
        const auto first = page->written.empty()
                               ? std::nullopt
                               : parse_markdown_heading(trim(page->lines[page->written.front()]));
        const bool opens_section = first && first->level <= 3;
        for (const std::size_t section : open)
            if (!opens_section || sections[section].rank < on_page.front().rank)
                page->sections.push_back(section);
        for (Section& section : on_page) {
            while (!open.empty() && sections[open.back()].rank >= section.rank) open.pop_back();
            open.push_back(sections.size());
            page->sections.push_back(sections.size());
            sections.push_back(std::move(section));
        }
    }
    return sections;
}

// The pages of each section, by side.
void count_section_pages(std::vector<Section>& sections, const std::vector<PageLines*>& in_order) {
    for (Section& section : sections) section.pages = {};
    for (const PageLines* page : in_order)
        for (const std::size_t section : page->sections) ++sections[section].pages[page->side];
}

// What is known of the book's furniture at one edge.
struct EdgeEvidence {
    Sightings sightings;
    RunningLines running;
    std::vector<TitleCount> titles;               // by section
    std::vector<std::array<bool, 2>> title_runs;  // by section, by parity
    // By section, by parity: its pages whose edge showed the title of another of their sections
    // instead (a section that opens below the page's top, under the head of the one before it).
    std::vector<std::array<std::size_t, 2>> headed_by_another;
};

struct Book {
    std::vector<Section> sections;
    PageRuns runs;
    std::array<EdgeEvidence, 2> edges;
};

// A line, case aside, as it stands and without a label before it ("CHAPTER 3: THE FURNACE",
// "1. INTRODUCTION"): the forms in which it may show a section's title.
struct TitleForms {
    const std::string& folded;
    std::string bare;
};

TitleForms title_forms(const std::string& folded_text) {
    std::string bare = without_label(folded_text);
    if (bare == folded_text) bare.clear();
    return {folded_text, std::move(bare)};
}

bool is_title(const Section& section, const TitleForms& line) {
    const auto among_titles = [&](const std::string& text) {
        return std::find(section.titles.begin(), section.titles.end(), text) != section.titles.end();
    };
    return among_titles(line.folded) || (!line.bare.empty() && among_titles(line.bare));
}

// Whether the line shows the title of a section of the page whose title runs at the edge on pages
// of its parity.
bool shows_title(const Book& book, const PageLines& page, const std::string& folded_text, Edge edge) {
    const auto runs = [&](std::size_t section) { return book.edges[edge].title_runs[section][page.side]; };
    if (std::none_of(page.sections.begin(), page.sections.end(), runs)) return false;
    const TitleForms line = title_forms(folded_text);
    return std::any_of(page.sections.begin(), page.sections.end(), [&](std::size_t section) {
        return runs(section) && is_title(book.sections[section], line);
    });
}

// The outermost written line of a page's edge that is not yet known as furniture, within the
// edge window and short of the other edge's band.
std::optional<std::size_t> outermost(const PageLines& page, Edge edge) {
    const std::size_t depth = page.band[edge];
    if (depth >= edge_window || depth + page.band[1 - edge] >= page.written.size()) return std::nullopt;
    return edge == Head ? page.written[depth] : page.written[page.written.size() - 1 - depth];
}

// Counts the page's outermost line at the edge as seen there, once.
void count_outermost(Book& book, PageLines& page, Edge edge) {
    const auto line = outermost(page, edge);
    if (!line || page.counted[edge] == page.band[edge] + 1) return;
    page.counted[edge] = page.band[edge] + 1;
    if (!page.candidate[*line]) return;
    const LineView& view = page.view(*line);
    EdgeEvidence& evidence = book.edges[edge];
    if (page.leads_into_formula[*line]) {
        evidence.sightings.add_leading(view.shown, page.position);
        return;
    }
    evidence.sightings.add(view.shown, page.position);
    for (const CarriedNumber& carried : view.carried) evidence.sightings.add(carried.key, page.position);
    if (page.sections.empty()) return;
    std::vector<TitleForms> forms = {title_forms(view.folded)};
    for (const CarriedNumber& carried : view.carried) forms.push_back(title_forms(carried.folded_words));
    std::vector<std::size_t> not_shown;
    for (const std::size_t section : page.sections)
        if (std::any_of(forms.begin(), forms.end(),
                        [&](const TitleForms& line) { return is_title(book.sections[section], line); }))
            ++evidence.titles[section].shown[page.side];
        else
            not_shown.push_back(section);
    if (not_shown.size() == page.sections.size()) return;
    for (const std::size_t section : not_shown) ++evidence.headed_by_another[section][page.side];
}

void decide(Book& book, const BookPages& pages) {
    for (EdgeEvidence& evidence : book.edges) {
        // A section's pages that show another section's title are not pages that lack its own.
        for (std::size_t section = 0; section < book.sections.size(); ++section)
            for (std::size_t parity = 0; parity < 2; ++parity)
                evidence.titles[section].pages[parity] =
                    std::max(evidence.titles[section].shown[parity],
                             book.sections[section].pages[parity] -
                                 std::min(book.sections[section].pages[parity],
                                          evidence.headed_by_another[section][parity]));
        const std::array<bool, 2> titles_run = titles_run_by_parity(evidence.titles, pages);
        const auto edge = static_cast<std::size_t>(&evidence - book.edges.data());
        evidence.running = choose_running_lines(evidence.sightings, pages, edge, titles_run);
        // A chapter's title is its head where the chapters' titles head the book's pages: half of
        // them, or half of one parity's.
        std::size_t titled = 0;
        for (const TitleCount& count : evidence.titles) titled += count.shown[0] + count.shown[1];
        const bool titles_head_book = titled >= std::max<std::size_t>(2, (pages.count + 1) / 2);
        const std::array<bool, 2> titles_head = {titles_head_book || titles_run[0],
                                                 titles_head_book || titles_run[1]};
        for (std::size_t section = 0; section < book.sections.size(); ++section) {
            evidence.title_runs[section] =
                title_runs(evidence.titles[section], evidence.running.carries_head, titles_head);
            for (std::size_t parity = 0; parity < 2; ++parity)
                evidence.title_runs[section][parity] =
                    evidence.title_runs[section][parity] && titles_head[parity];
        }
    }
}

// Whether the page's outermost line at the edge is furniture. Each edge takes one page number at
// most: a number alone on its line where the page's own number stands, a running line's number
// at either edge (a page may print its number at both); and one head of its parity or chapter.
bool take_furniture(const Book& book, PageLines& page, std::size_t line, Edge edge) {
    if (page.body_only[line]) return false;
    const LineView& view = page.view(line);
    const bool may_take_number = !page.number_taken[edge];
    if (view.lone) {
        const bool own_edge = page.number_edge == edge || page.number_at_both_edges;
        if (!may_take_number || !own_edge || !book.runs.on_run(*view.lone, page.position)) return false;
        page.number_taken[edge] = true;
        return true;
    }
    if (!page.candidate[line]) return false;
    const RunningLines& running = book.edges[edge].running;
    if (page.leads_into_formula[line]) {
        if (running.book.contains(view.shown)) return true;
        if (page.own_head_taken[edge] || !running.of_parity(view.shown, page.side)) return false;
        page.own_head_taken[edge] = true;
        return true;
    }
    // A head of the page's parity or chapter: one at each edge of a page.
    const auto own_head = [&](const std::string& key, const std::string& folded_text) {
        return !page.own_head_taken[edge] &&
               (running.of_parity(key, page.side) || shows_title(book, page, folded_text, edge));
    };
    if (running.book.contains(view.shown)) {
        page.own_head_taken[edge] = page.own_head_taken[edge] || running.of_parity(view.shown, page.side);
        return true;
    }
    if (own_head(view.shown, view.folded)) {
        page.own_head_taken[edge] = true;
        return true;
    }
    if (!may_take_number) return false;
    for (const CarriedNumber& carried : view.carried) {
        if (!book.runs.on_run(carried.number, page.position)) continue;
        const bool of_book = running.book.contains(carried.key);
        if (!of_book && !own_head(carried.key, carried.folded_words)) continue;
        page.number_taken[edge] = true;
        page.own_head_taken[edge] =
            page.own_head_taken[edge] || !of_book || running.of_parity(carried.key, page.side);
        return true;
    }
    return false;
}

// A page number seen in an edge window, and how many written lines stand between it and the edge.
struct WindowNumber {
    PageNumber number;
    std::size_t rank;
    std::size_t line;
};

// The page numbers of an edge window that a band from that edge may reach, every line between
// them and the edge being a candidate or a number: alone on their line, or set apart at a line's
// end.
std::vector<WindowNumber> window_numbers(const PageLines& page, Edge edge) {
    std::vector<WindowNumber> numbers;
    const std::vector<std::size_t> lines = window(page, edge);
    for (std::size_t rank = 0; rank < lines.size(); ++rank) {
        const std::size_t i = lines[rank];
        const LineView& view = page.view(i);
        if (page.body_only[i] || (!view.lone && !page.candidate[i])) break;
        if (view.lone) numbers.push_back({*view.lone, rank, i});
        for (const CarriedNumber& carried : view.carried) numbers.push_back({carried.number, rank, i});
    }
    return numbers;
}

// The page numbers' runs, and where each page's own number stands: at the edge nearest to which
// it shows a number on the run; where both are as near, at the edge whose number counts in digits
// when the other's does not (the parts or questions of a sequence over the page numbers), else at
// the edge most pages show theirs at. A page prints one number: a book whose numbered pages
// mostly show the same number on the run at both edges prints it at both.
PageRuns find_page_numbers(std::vector<PageLines*>& in_order, const BookPages& pages) {
    std::vector<std::pair<long, std::vector<SeenNumber>>> numbers;
    std::vector<std::array<std::vector<WindowNumber>, 2>> at_edges;
    for (const PageLines* page : in_order) {
        at_edges.push_back({window_numbers(*page, Head), window_numbers(*page, Foot)});
        std::vector<SeenNumber> both;
        for (const Edge edge : {Head, Foot})
            for (const WindowNumber& seen : at_edges.back()[edge])
                both.push_back({seen.number, seen.rank == 0, edge == Foot});
        numbers.emplace_back(page->position, std::move(both));
    }
    const PageRuns runs = choose_page_runs(numbers, pages.count);
    if (runs.empty()) return runs;
    constexpr std::size_t none = edge_window;
    std::vector<std::array<std::size_t, 2>> nearest(in_order.size(), {none, none});
    std::vector<std::array<bool, 2>> in_digits(in_order.size(), {false, false});
    std::vector<bool> same_number(in_order.size(), false);
    std::array<std::size_t, 2> pages_at{};
    std::size_t numbered = 0;
    std::size_t at_both = 0;
    // Whether the page shows the same number on the run at both edges, on two lines with a line
    // between them (a short page's windows meet).
    const auto both_shown = [&](std::size_t i) {
        return same_number[i] && nearest[i][Head] + nearest[i][Foot] + 1 < in_order[i]->written.size();
    };
    for (std::size_t i = 0; i < in_order.size(); ++i) {
        const long position = in_order[i]->position;
        for (const Edge edge : {Head, Foot})
            for (const WindowNumber& seen : at_edges[i][edge])
                if (runs.on_run(seen.number, position) && seen.rank < nearest[i][edge]) {
                    nearest[i][edge] = seen.rank;
                    in_digits[i][edge] = seen.number.series == "1";
                }
        for (const WindowNumber& head : at_edges[i][Head])
            for (const WindowNumber& foot : at_edges[i][Foot])
                same_number[i] = same_number[i] || (head.line < foot.line && head.number == foot.number &&
                                                    runs.on_run(head.number, position));
        if (nearest[i][Head] != nearest[i][Foot])
            ++pages_at[nearest[i][Head] < nearest[i][Foot] ? Head : Foot];
        numbered += nearest[i][Head] != none || nearest[i][Foot] != none ? 1 : 0;
        at_both += both_shown(i) ? 1 : 0;
    }
    const Edge usual = pages_at[Head] > pages_at[Foot] ? Head : Foot;
    const bool prints_both = at_both >= std::max<std::size_t>(3, (numbered + 1) / 2);
    for (std::size_t i = 0; i < in_order.size(); ++i) {
        if (nearest[i][Head] == none && nearest[i][Foot] == none) continue;
        in_order[i]->number_at_both_edges = prints_both && both_shown(i);
        const bool tie = nearest[i][Head] == nearest[i][Foot];
        const bool digits_decide = tie && !same_number[i] && in_digits[i][Head] != in_digits[i][Foot];
        in_order[i]->number_edge = digits_decide                         ? (in_digits[i][Head] ? Head : Foot)
                                   : tie                                 ? usual
                                   : nearest[i][Head] < nearest[i][Foot] ? Head
                                                                         : Foot;
    }
    return runs;
}

// By page, the parity of the number the run gives it, where a stretch of the run (in digits
// first) covers it or, past every stretch that does, the last one before it or the first after it.
std::vector<std::size_t> sides_by_number(const std::vector<PageLines*>& in_order, const PageRuns& runs) {
    std::vector<PageStretch> stretches;
    if (const auto digits = runs.stretches.find("1"); digits != runs.stretches.end())
        stretches = digits->second;
    for (const auto& [series, of_series] : runs.stretches)
        if (series != "1") stretches.insert(stretches.end(), of_series.begin(), of_series.end());
    const auto offset_at = [&](long position) -> long {
        const PageStretch* before = nullptr;
        const PageStretch* after = nullptr;
        for (const PageStretch& stretch : stretches) {
            if (stretch.first <= position && position <= stretch.last) return stretch.offset;
            if (stretch.last < position && (!before || stretch.last > before->last)) before = &stretch;
            if (stretch.first > position && (!after || stretch.first < after->first)) after = &stretch;
        }
        return before ? before->offset : after ? after->offset : 0;
    };
    std::vector<std::size_t> sides;
    for (const PageLines* page : in_order)
        sides.push_back((page->position + offset_at(page->position)) % 2 == 0 ? 0 : 1);
    return sides;
}

// How plainly the pages' outermost lines (past page numbers alone) alternate between the two
// sides the first and the second assignment give the pages: for each, the sum over the lines of
// how many more pages of one side than of the other show them.
std::array<std::size_t, 2> alternation(const std::vector<PageLines*>& in_order,
                                       const std::array<std::vector<std::size_t>, 2>& sides) {
    std::unordered_map<std::string, std::array<long, 4>> on;  // by line, by assignment and side
    for (std::size_t i = 0; i < in_order.size(); ++i) {
        const PageLines& page = *in_order[i];
        for (const Edge edge : {Head, Foot})
            for (const std::size_t line : window(page, edge)) {
                const LineView& view = page.view(line);
                if (view.lone) continue;
                if (!page.candidate[line]) break;
                for (std::size_t assignment = 0; assignment < 2; ++assignment) {
                    ++on[view.shown][assignment * 2 + sides[assignment][i]];
                    for (const CarriedNumber& carried : view.carried)
                        ++on[carried.key][assignment * 2 + sides[assignment][i]];
                }
                break;
            }
    }
    std::array<std::size_t, 2> plainness{};
    for (const auto& [text, counts] : on)
        for (std::size_t assignment = 0; assignment < 2; ++assignment)
            plainness[assignment] +=
                static_cast<std::size_t>(std::abs(counts[assignment * 2] - counts[assignment * 2 + 1]));
    return plainness;
}

// Each page's side of the spread: where a gap in the printed numbers says a page is missing (or
// one is printed unnumbered), that of its printed number, unless the pages' heads alternate with
// the positions more plainly than with the numbers; else that of its position.
void assign_sides(std::vector<PageLines*>& in_order, const PageRuns& runs, BookPages& pages) {
    std::array<std::vector<std::size_t>, 2> sides;
    for (const PageLines* page : in_order) sides[0].push_back(page->position % 2 == 0 ? 0 : 1);
    sides[1] = sides_by_number(in_order, runs);
    std::size_t same = 0;
    for (std::size_t i = 0; i < in_order.size(); ++i) same += sides[0][i] == sides[1][i] ? 1 : 0;
    const bool differ = same != 0 && same != in_order.size();
    const std::array<std::size_t, 2> plainness =
        differ ? alternation(in_order, sides) : std::array<std::size_t, 2>{};
    const std::vector<std::size_t>& chosen = differ && plainness[1] >= plainness[0] ? sides[1] : sides[0];
    pages.by_parity = {};
    for (std::size_t i = 0; i < in_order.size(); ++i) {
        in_order[i]->side = chosen[i];
        pages.sides[i] = chosen[i];
        ++pages.by_parity[chosen[i]];
    }
}

// Grows every page's bands from its edges inwards, from nothing: each round counts the outermost
// lines not yet known as furniture, weighs the evidence, and takes what it shows to be furniture.
void find_bands(Book& book, std::vector<PageLines*>& in_order, BookPages& book_pages) {
    for (PageLines* page : in_order) {
        page->band = {};
        page->counted = {};
        page->number_edge.reset();
        page->number_taken = {};
        page->number_at_both_edges = false;
        page->own_head_taken = {};
    }
    book.runs = find_page_numbers(in_order, book_pages);
    assign_sides(in_order, book.runs, book_pages);
    count_section_pages(book.sections, in_order);
    for (EdgeEvidence& evidence : book.edges) {
        evidence = {};
        evidence.titles.resize(book.sections.size());
        evidence.title_runs.assign(book.sections.size(), {false, false});
        evidence.headed_by_another.assign(book.sections.size(), {0, 0});
    }
    for (bool grown = true; grown;) {
        for (PageLines* page : in_order)
            for (const Edge edge : {Head, Foot}) count_outermost(book, *page, edge);
        decide(book, book_pages);
        grown = false;
        for (PageLines* page : in_order) {
            const Edge first = page->number_edge.value_or(Head);
            for (const Edge edge : {first, first == Head ? Foot : Head})
                for (auto line = outermost(*page, edge); line && take_furniture(book, *page, *line, edge);
                     line = outermost(*page, edge)) {
                    ++page->band[edge];
                    grown = true;
                }
        }
    }
}

// The running lines the page's bands took, and the lines inside its body.
BandedPage banded_page(const PageLines& page) {
    BandedPage banded;
    const std::size_t written = page.written.size();
    if (written == 0) return banded;  // a blank page has neither bands nor body
    for (std::size_t depth = 0; depth < page.band[Head]; ++depth)
        if (const LineView& view = page.view(page.written[depth]); !view.lone)
            banded.running.push_back(view.shown);
    for (std::size_t depth = 0; depth < page.band[Foot]; ++depth)
        if (const LineView& view = page.view(page.written[written - 1 - depth]); !view.lone)
            banded.running.push_back(view.shown);
    const std::size_t first_body = page.band[Head];
    const std::size_t last_body = written - 1 - std::min(page.band[Foot], written - 1);
    for (std::size_t w = first_body + 1; w < last_body; ++w)
        banded.inner.push_back(page.lines[page.written[w]]);
    return banded;
}

// Makes body every judged line of the page whose repeat key is among `keys`; whether any was not.
bool mark_body(PageLines& page, const std::unordered_set<std::string>& keys) {
    bool marked = false;
    for (const auto& [line, view] : page.views) {
        if (view.lone || page.body_only[line] || !keys.contains(repeat_key(view.shown))) continue;
        page.body_only[line] = true;
        page.candidate[line] = false;
        marked = true;
    }
    return marked;
}

std::string without_band(const PageLines& page) {
    std::vector<bool> dropped(page.lines.size(), false);
    for (std::size_t depth = 0; depth < page.band[Head]; ++depth) dropped[page.written[depth]] = true;
    for (std::size_t depth = 0; depth < page.band[Foot]; ++depth)
        dropped[page.written[page.written.size() - 1 - depth]] = true;
    std::vector<std::string_view> kept;
    kept.reserve(page.lines.size());
    for (std::size_t i = 0; i < page.lines.size(); ++i)
        if (!dropped[i]) kept.push_back(page.lines[i]);
    return std::string(trim_blank_lines(join_lines(kept)));
}

// A page's first two written lines and its last that are not a page number alone.
struct TextEnds {
    std::vector<std::size_t> first;  // none, one or two
    std::optional<std::size_t> last;
};

TextEnds text_ends_of(const PageLines& page) {
    TextEnds ends;
    for (auto line = page.written.begin(); line != page.written.end() && ends.first.size() < 2; ++line)
        if (!page.view(*line).lone) ends.first.push_back(*line);
    for (auto line = page.written.rbegin(); line != page.written.rend() && !ends.last; ++line)
        if (!page.view(*line).lone) ends.last = *line;
    return ends;
}

// A label opens a unit: a short line alone in its paragraph, with no sentence end, starting with
// a capital, a digit or a heading's mark ("Dear Anna,", "Question", "Q3", "## Letter 2").
bool is_label(const PageLines& page, std::size_t line) {
    const std::string_view text = trim(page.lines[line]);
    if (!is_short_line(text) || ends_sentence(text)) return false;
    const bool alone = line + 1 == page.lines.size() || is_blank(page.lines[line + 1]);
    const bool opens = text[0] == '#' || (text[0] >= '0' && text[0] <= '9') ||
                       (!is_ascii_punctuation(text[0]) && !starts_in_lower_case(text));
    return alone && opens;
}

// Where the units of the text may open and end, by page (see BookPages). A line that may be a
// running line and opens half the pages is a running head, passed over to the line under it.
void mark_unit_edges(const std::vector<PageLines*>& in_order, BookPages& pages) {
    std::vector<TextEnds> text(in_order.size());
    std::unordered_map<std::string_view, std::size_t> openings;
    for (std::size_t i = 0; i < in_order.size(); ++i) {
        text[i] = text_ends_of(*in_order[i]);
        if (!text[i].first.empty()) ++openings[trim(in_order[i]->lines[text[i].first.front()])];
    }
    const std::size_t of_half = std::max<std::size_t>(3, (in_order.size() + 1) / 2);
    pages.goes_on_with_sentence.assign(in_order.size(), false);
    pages.opens_with_label.assign(in_order.size(), false);
    for (std::size_t i = 0; i < in_order.size(); ++i) {
        const PageLines& page = *in_order[i];
        if (text[i].first.empty()) continue;
        const std::size_t first_line = text[i].first.front();
        const std::string_view first = page.lines[first_line];
        if (i > 0 && text[i - 1].last)
            pages.goes_on_with_sentence[i] =
                !ends_sentence(in_order[i - 1]->lines[*text[i - 1].last]) && starts_in_lower_case(first);
        const bool running_head = page.candidate[first_line] && openings[trim(first)] >= of_half;
        if (!running_head)
            pages.opens_with_label[i] = is_label(page, first_line);
        else if (text[i].first.size() > 1)
            pages.opens_with_label[i] = is_label(page, text[i].first[1]);
    }
}

}  // namespace

std::vector<OcrPageInput> remove_repeated_edge_lines(const std::vector<OcrPageInput>& pages) {
    std::vector<PageLines> read(pages.size());
    std::vector<PageLines*> in_order;
    BookPages book_pages{pages.size(), {}, {}, std::vector<std::size_t>(pages.size()), {}};
    // A formula broken across a page break runs on into the next page read.
    BreakState state;
    for (const OcrPageInput* page : pages_in_reading_order(pages)) {
        PageLines& lines = read[static_cast<std::size_t>(page - pages.data())];
        lines = read_page(page->index, page->markdown, state);
        book_pages.positions.push_back(page->index);
        // A page all but blank may lack any running line; a page that opens a chapter, its head.
        const bool all_but_blank = lines.written.size() < 2;
        const auto first =
            all_but_blank ? std::nullopt : parse_markdown_heading(trim(lines.lines[lines.written.front()]));
        book_pages.may_lack[Head].push_back(all_but_blank || (first && first->level <= 3));
        book_pages.may_lack[Foot].push_back(all_but_blank);
        in_order.push_back(&lines);
    }
    mark_unit_edges(in_order, book_pages);
    Book book;
    book.sections = assign_sections(in_order);
    // A line the bands took that also stands inside the bodies of the pages is body: the bands are
    // found again without it.
    for (bool marked = true; marked;) {
        find_bands(book, in_order, book_pages);
        std::vector<BandedPage> banded;
        banded.reserve(in_order.size());
        for (const PageLines* page : in_order) banded.push_back(banded_page(*page));
        const std::unordered_set<std::string> inside = running_lines_inside_bodies(banded);
        marked = false;
        for (PageLines* page : in_order) marked = mark_body(*page, inside) || marked;
    }
    const bool any = std::any_of(read.begin(), read.end(),
                                 [](const PageLines& page) { return page.band[Head] + page.band[Foot] > 0; });
    if (!any) return pages;
    engine_logger(log_target)
        ->info("Detected {} header line(s) and {} footer line(s) to remove",
               book.edges[Head].running.book.size(), book.edges[Foot].running.book.size());
    std::vector<OcrPageInput> cleaned;
    cleaned.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        cleaned.push_back({pages[i].index, without_band(read[i]), pages[i].images});
    return cleaned;
}

}  // namespace converter_core::pdf
