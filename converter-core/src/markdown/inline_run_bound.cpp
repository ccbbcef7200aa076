#include "engine/markdown/inline_run_bound.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/markdown/inline_texts.hpp"
#include "engine/markdown/source_lines.hpp"

namespace converter_core {
namespace {

using quirevane::common::is_ascii_letter;
using quirevane::common::is_ascii_punctuation;
using quirevane::common::trim_html_space;

// How many bracket openers may stand open at once below a link; ordinary text holds a few.
constexpr std::size_t open_bracket_limit = 256;
// How many cells a table row may have: as many as a browser gives a spanned cell, and some.
constexpr std::size_t row_cell_limit = 1024;
// How many markup starts of one kind that no end follows an inline text may hold.
constexpr std::size_t open_markup_limit = 16;

// Raw markup whose end the library looks for through the rest of the paragraph, once for each
// start.
struct UnendedMarkup {
    std::string_view start;
    std::string_view end;
    bool letter_follows = false;  // the start counts only before an ASCII letter
};

constexpr UnendedMarkup unended_markup[] = {
    {"<![CDATA[", "]]>", false},  // character data
    {"<?", "?>", false},          // processing instruction
    {"<!", ">", true},            // declaration
};

// A stretch of text between blank lines: no inline run of the library reaches past one.
struct Stretch {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The code spans of a stretch as the library finds them: outside a span a backslash escapes the
// character after it; a backtick run opens a span up to the next whole run of the same length, in
// which backslashes are text; a run without one is text.
std::vector<Span> code_spans(std::string_view text, Stretch stretch) {
    // The starts of the whole backtick runs of each length, in text order.
    std::unordered_map<std::size_t, std::vector<std::size_t>> runs_of_length;
    for (std::size_t at = stretch.begin; at < stretch.end;) {
        if (text[at] != '`') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < stretch.end && text[end] == '`') ++end;
        runs_of_length[end - at].push_back(at);
        at = end;
    }
    std::vector<Span> spans;
    for (std::size_t at = stretch.begin; at < stretch.end;) {
        if (text[at] == '\\' && at + 1 < stretch.end && is_ascii_punctuation(text[at + 1])) {
            at += 2;
            continue;
        }
        if (text[at] != '`') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < stretch.end && text[end] == '`') ++end;
        const std::vector<std::size_t>& same = runs_of_length[end - at];
        const auto closer = std::lower_bound(same.begin(), same.end(), end);
        if (closer == same.end()) {
            at = end;
            continue;
        }
        spans.push_back({at, *closer + (end - at)});
        at = spans.back().end;
    }
    return spans;
}

struct Bracket {
    std::size_t at = 0;  // the "[" (of "[" or "![") or the "]"
    bool opens = false;
    // For a "]": outside raw markup and link targets, where the library surely takes it as a
    // closer.
    bool surely_closes = false;
};

// The brackets of a stretch outside code spans and backslash escapes, in text order.
std::vector<Bracket> brackets_of(std::string_view text, Stretch stretch, const std::vector<Span>& spans) {
    std::vector<Bracket> brackets;
    auto span = spans.begin();
    bool in_markup = false;
    std::size_t target_depth = 0;  // open parentheses of a "](" target
    for (std::size_t at = stretch.begin; at < stretch.end; ++at) {
        if (span != spans.end() && at == span->begin) {
            at = span->end - 1;
            ++span;
            continue;
        }
        const char c = text[at];
        const char next = at + 1 < stretch.end ? text[at + 1] : '\0';
        if (c == '\\' && is_ascii_punctuation(next)) {
            ++at;
        } else if (c == '[') {
            brackets.push_back({at, true, false});
        } else if (c == ']') {
            brackets.push_back({at, false, !in_markup && target_depth == 0});
            if (next == '(') {
                ++target_depth;
                ++at;
            }
        } else if (c == '(' && target_depth > 0) {
            ++target_depth;
        } else if (c == ')' && target_depth > 0) {
            --target_depth;
        } else if (c == '<' && (is_ascii_letter(next) || next == '/' || next == '!' || next == '?')) {
            in_markup = true;
        } else if (c == '>') {
            in_markup = false;
        }
    }
    return brackets;
}

// Adds to `escapes` the openers of a stretch in which too many stand open: first every opener
// that no later "]" closes (it is text either way), then, among the others, each one that would
// stand above `open_bracket_limit` others, counting only the closers the library surely takes.
void escape_open_brackets(const std::vector<Bracket>& brackets, std::vector<std::size_t>& escapes) {
    std::size_t open = 0;
    std::size_t most_open = 0;
    for (const Bracket& bracket : brackets) {
        if (bracket.opens) {
            most_open = std::max(most_open, ++open);
        } else if (bracket.surely_closes && open > 0) {
            --open;
        }
    }
    if (most_open <= open_bracket_limit) return;

    std::vector<bool> closed(brackets.size(), false);
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < brackets.size(); ++i) {
        if (brackets[i].opens) {
            stack.push_back(i);
        } else if (!stack.empty()) {
            closed[stack.back()] = true;
            stack.pop_back();
        }
    }
    open = 0;
    for (std::size_t i = 0; i < brackets.size(); ++i) {
        if (!brackets[i].opens) {
            if (brackets[i].surely_closes && open > 0) --open;
        } else if (!closed[i] || open >= open_bracket_limit) {
            escapes.push_back(brackets[i].at);
        } else {
            ++open;
        }
    }
}

bool inside(const std::vector<Span>& spans, std::size_t at) {
    const auto after =
        std::upper_bound(spans.begin(), spans.end(), at,
                         [](std::size_t position, const Span& span) { return position < span.begin; });
    return after != spans.begin() && at < std::prev(after)->end;
}

// Adds to `escapes` the "<" of each markup start of `kind` that no end follows in its inline
// text, when the text holds more of them than `open_markup_limit`. A start the library would read
// as one is counted: not one a backslash escapes (the page's own "<" comes escaped) nor one inside
// a code span. The library reads an escaped start as the same characters, and one without an end
// is text to it, so the escapes change no character a reader sees.
void escape_open_markup(std::string_view text, const InlineText& pieces, const std::vector<Span>& spans,
                        const UnendedMarkup& kind, std::vector<std::size_t>& escapes) {
    // Where the text's last end starts: the starts before it reach an end.
    std::optional<std::size_t> last_end;
    for (auto piece = pieces.rbegin(); piece != pieces.rend() && !last_end; ++piece) {
        const std::size_t found = text.substr(piece->begin, piece->end - piece->begin).rfind(kind.end);
        if (found != std::string_view::npos) last_end = piece->begin + found;
    }
    std::vector<std::size_t> open;
    for (const TextPiece& piece : pieces) {
        if (last_end && piece.end <= *last_end) continue;
        const std::string_view content = text.substr(piece.begin, piece.end - piece.begin);
        for (std::size_t at = content.find(kind.start); at != std::string_view::npos;
             at = content.find(kind.start, at + kind.start.size())) {
            const std::size_t after = at + kind.start.size();
            const std::size_t position = piece.begin + at;
            if (last_end && position + kind.start.size() <= *last_end) continue;
            if (kind.letter_follows && (after >= content.size() || !is_ascii_letter(content[after])))
                continue;
            if (!is_backslash_escaped(text, piece.begin, position) && !inside(spans, position))
                open.push_back(position);
        }
    }
    if (open.size() > open_markup_limit) escapes.insert(escapes.end(), open.begin(), open.end());
}

// The line's content after its container marks (indentation and block quote marks).
std::string_view line_content(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '>')) ++at;
    return line.substr(at);
}

// The run of "`" or "~" that opens or closes a fenced code block, if the line starts with one.
std::optional<std::string_view> fence_of(std::string_view line) {
    const std::string_view content = line_content(line);
    if (content.empty() || (content.front() != '`' && content.front() != '~')) return std::nullopt;
    const std::size_t length = std::min(content.find_first_not_of(content.front()), content.size());
    if (length < 3) return std::nullopt;
    return content.substr(0, length);
}

// Calls `visit` with each line's offset, the line, and whether it belongs to a fenced code block.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
    std::optional<std::string_view> open_fence;
    std::size_t offset = 0;
    for (const std::string_view line : source_lines(text)) {
        const auto fence = fence_of(line);
        const bool in_code = open_fence.has_value() || fence.has_value();
        if (fence && !open_fence) {
            open_fence = fence;
        } else if (fence && fence->front() == open_fence->front() && fence->size() >= open_fence->size()) {
            open_fence.reset();
        }
        visit(offset, line, in_code);
        offset += line.size() + 1;
    }
}

// The text with a backslash put before each of the (sorted) positions.
std::string with_escapes(std::string_view text, const std::vector<std::size_t>& escapes) {
    std::string out;
    out.reserve(text.size() + escapes.size());
    std::size_t copied = 0;
    for (const std::size_t at : escapes) {
        out.append(text.substr(copied, at - copied));
        out += '\\';
        copied = at;
    }
    out.append(text.substr(copied));
    return out;
}

// The stretches of text outside fenced code blocks, cut at blank lines.
std::vector<Stretch> stretches_of(std::string_view text) {
    std::vector<Stretch> stretches;
    std::optional<Stretch> current;
    for_each_line(text, [&](std::size_t begin, std::string_view line, bool in_code) {
        if (in_code || trim_html_space(line).empty()) {
            if (current) stretches.push_back(*current);
            current.reset();
            return;
        }
        if (!current) current = Stretch{begin, begin};
        current->end = begin + line.size();
    });
    if (current) stretches.push_back(*current);
    return stretches;
}

}  // namespace

std::string bound_inline_runs(std::string_view markdown) {
    std::vector<std::size_t> escapes;
    for (const Stretch stretch : stretches_of(markdown)) {
        const std::vector<Span> spans = code_spans(markdown, stretch);
        escape_open_brackets(brackets_of(markdown, stretch, spans), escapes);
        for (const InlineText& inline_text : inline_texts(markdown, stretch.begin, stretch.end)) {
            const std::vector<Span> text_spans =
                code_spans(markdown, {inline_text.front().begin, inline_text.back().end});
            for (const UnendedMarkup& kind : unended_markup)
                escape_open_markup(markdown, inline_text, text_spans, kind, escapes);
        }
    }
    std::sort(escapes.begin(), escapes.end());
    return with_escapes(markdown, escapes);
}

std::string bound_row_cells(std::string_view markdown) {
    std::vector<std::size_t> escapes;
    for_each_line(markdown, [&](std::size_t offset, std::string_view line, bool in_code) {
        if (in_code) return;
        std::size_t pipes = 0;
        for (std::size_t at = 0; at < line.size(); ++at) {
            if (line[at] == '\\') {
                ++at;
            } else if (line[at] == '|' && ++pipes > row_cell_limit) {
                escapes.push_back(offset + at);
            }
        }
    });
    return with_escapes(markdown, escapes);
}

}  // namespace converter_core
