/*
 * Moves the equation numbers of OCR Markdown out of the math. normalize_tagged_formulas turns a
 * tag inside a display formula into "(N)" behind it, a form that restructure_numbered_formulas
 * picks up as a number. The latter gathers formulas in a map keyed by start offset, in three
 * passes of falling priority, then walks the map in text order, joins neighbours into runs and
 * rewrites the runs that hold a number. Both search a masked copy and unmask only the finished
 * text.
 */
#include "engine/pdf/equation_numbers.hpp"

#include <re2/re2.h>

#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "engine/pdf/literal_dollars.hpp"
#include "engine/pdf/text_lines.hpp"
#include "engine/regex_text.hpp"

namespace converter_core::pdf {
namespace {

constexpr std::string_view number_line_start =
    "\n<div class=\"equation-numbers\" style=\"text-align: center; margin-top: 0.5em;\">";

enum class ItemKind : std::uint8_t { Display, InlineLine };

// The item's start is its key in the map; `end` is one past its last byte, its number included.
// The views point into the searched text, which must outlive the items.
struct EquationItem {
    std::size_t end;
    std::string_view content;
    std::optional<std::string_view> number;
    ItemKind kind;
};

using Items = std::map<std::size_t, EquationItem>;

// The items are disjoint, so the last one that starts before `end` also reaches furthest and is
// the only one to test. With items 10-20 and 30-40, the range 18-25 steps back to 10-20 and
// overlaps, since 20 > 18; the range 20-30 only touches it and does not.
bool overlaps_any(const Items& items, std::size_t start, std::size_t end) {
    auto after = items.lower_bound(end);
    if (after == items.begin()) return false;
    --after;
    return after->second.end > start;
}

// Adds the matches of one pass that overlap no item collected so far.
void collect(std::string_view text, const RE2& pattern, ItemKind kind, bool numbered, Items& items) {
    const int group_count = numbered ? 3 : 2;
    re2::StringPiece groups[3];
    const re2::StringPiece input(text.data(), text.size());
    std::size_t position = 0;
    // The whole input is passed with a start position, not a shortened view, so that "^" still
    // sees the character before the position and does not take the middle of a line for its start.
    while (position <= text.size() &&
           pattern.Match(input, position, text.size(), RE2::UNANCHORED, groups, group_count)) {
        const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
        const std::size_t end = start + groups[0].size();
        position = end > start ? end : end + 1;
        if (overlaps_any(items, start, end)) continue;
        EquationItem item{end, trim(std::string_view(groups[1].data(), groups[1].size())), std::nullopt,
                          kind};
        if (numbered) item.number = std::string_view(groups[2].data(), groups[2].size());
        items.emplace(start, item);
    }
}

// Every display formula, numbered when "(N)" follows it with nothing but white space between:
// a number belongs to the formula it directly follows, never to one further up the text.
void collect_displays(std::string_view text, const RE2& display, const RE2& number_after, Items& items) {
    re2::StringPiece groups[2];
    const re2::StringPiece input(text.data(), text.size());
    std::size_t position = 0;
    while (position < text.size() &&
           display.Match(input, position, text.size(), RE2::UNANCHORED, groups, 2)) {
        const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
        std::size_t end = start + groups[0].size();
        position = end;
        EquationItem item{end, trim(std::string_view(groups[1].data(), groups[1].size())), std::nullopt,
                          ItemKind::Display};
        re2::StringPiece number[2];
        // The anchor holds the number to the very end of the formula. In "$$x$$ (3)" the formula
        // ends at 5, " (3)" adds 4 bytes, and the item and the next search both continue from 9.
        if (number_after.Match(input, end, text.size(), RE2::ANCHOR_START, number, 2)) {
            item.number = std::string_view(number[1].data(), number[1].size());
            item.end = end + number[0].size();
            position = item.end;
        }
        items.emplace(start, item);
    }
}

void write_item(const EquationItem& item, const RE2& inline_formula, std::string& out) {
    if (item.kind == ItemKind::Display) {
        out += item.content;
        return;
    }
    // Each formula of the line becomes a display block of its own, with a blank line between: "$a$
    // $b$" gives "$$ a $$" and "$$ b $$".
    re2::StringPiece input(item.content.data(), item.content.size());
    re2::StringPiece formula;
    bool first = true;
    while (RE2::FindAndConsume(&input, inline_formula, &formula)) {
        if (!first) out += "\n\n";
        first = false;
        out += "$$ ";
        out += trim(std::string_view(formula.data(), formula.size()));
        out += " $$";
    }
}

}  // namespace

std::string normalize_tagged_formulas(std::string_view markdown) {
    const std::string space = unicode_space();
    // The formula's text never runs over a "$$": a tag belongs to the formula it stands in.
    const std::string inside = "((?:[^$]|\\$[^$])*?)";
    const RE2 tagged("\\$\\$" + inside + "\\\\tag" + space + "*\\*?" + space + "*\\{(\\p{Nd}+)\\}" + inside +
                     "\\$\\$");
    const std::string masked = mask_literal_dollars(markdown);
    return unmask_literal_dollars(
        replace_all(masked, tagged, [](const std::vector<std::string_view>& groups) {
            // For "$$a=b \tag{3}$$" the part before the tag is "a=b" and the part after it is
            // empty, which gives "$$ a=b $$ (3)".
            const std::string_view before = trim_end(groups[1]);
            const std::string_view after = trim(groups[3]);
            std::string out = "$$ " + std::string(before) + " ";
            if (!after.empty()) out += std::string(after) + " ";
            return out + "$$ (" + std::string(groups[2]) + ")";
        }));
}

std::string restructure_numbered_formulas(std::string_view original) {
    const std::string space = unicode_space();
    const std::string digits = "(\\p{Nd}+)";
    const std::string inline_run = "(^" + space + "*(?:\\$[^\\$\\n]+?\\$" + space + "*)+)";
    const RE2 display("(?s)(\\$\\$.*?\\$\\$)");
    const RE2 number_after(space + "*\\(" + digits + "\\)");
    const RE2 numbered_inline("(?m)" + inline_run + "\\(" + digits + "\\)" + space + "*$");
    const RE2 inline_line("(?m)" + inline_run + "$");

    // Escaped dollars, money and code hold no formula.
    const std::string masked = mask_literal_dollars(original);
    const std::string_view markdown = masked;
    Items items;
    // The displays must come first, because their pass does not test for overlaps. The two inline
    // passes then take only lines that are still free, numbered ones before plain ones.
    collect_displays(markdown, display, number_after, items);
    collect(markdown, numbered_inline, ItemKind::InlineLine, true, items);
    collect(markdown, inline_line, ItemKind::InlineLine, false, items);
    if (items.empty()) return std::string(original);

    const RE2 inline_formula("\\$([^\\$\\n]+?)\\$");
    std::string out;
    out.reserve(markdown.size() + 100);
    std::size_t copied = 0;
    for (auto run_start = items.begin(); run_start != items.end();) {
        // A run: items separated by nothing but white space.
        auto run_end = std::next(run_start);
        std::size_t end = run_start->second.end;
        bool numbered = run_start->second.number.has_value();
        // The map is in text order and its items are disjoint, so the next start is never below
        // `end` and the length cannot wrap around.
        while (run_end != items.end() && is_blank(markdown.substr(end, run_end->first - end))) {
            numbered = numbered || run_end->second.number.has_value();
            end = run_end->second.end;
            ++run_end;
        }
        out += markdown.substr(copied, run_start->first - copied);
        if (!numbered) {
            // A run without a number is copied byte for byte, so its inline formulas stay inline.
            out += markdown.substr(run_start->first, end - run_start->first);
        } else {
            // The numbers of the run gather in one line below all its formulas: "$$a$$ (1)" and
            // "$$b$$ (2)" on two lines become both formulas, then "(1)(2)".
            std::string numbers;
            for (auto item = run_start; item != run_end; ++item) {
                if (item != run_start) out += "\n\n";
                write_item(item->second, inline_formula, out);
                if (item->second.number) numbers += "(" + std::string(*item->second.number) + ")";
            }
            out += number_line_start;
            out += numbers;
            out += "</div>\n";
        }
        copied = end;
        run_start = run_end;
    }
    out += markdown.substr(copied);
    return unmask_literal_dollars(out);
}

}  // namespace converter_core::pdf
