#include "engine/pdf/literal_dollars.hpp"

#include <optional>
#include <vector>

namespace converter_core::pdf {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A "$" after an odd number of backslashes is written as a character, not as a delimiter.
bool is_escaped(std::string_view text, std::size_t at) {
    std::size_t backslashes = 0;
    while (at > backslashes && text[at - backslashes - 1] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

bool is_fence(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || start > 3) return false;
    const std::string_view rest = line.substr(start);
    return rest.starts_with("```") || rest.starts_with("~~~");
}

void mask_range(std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
        if (text[i] == '$') text[i] = literal_dollar;
}

// Fenced code blocks, from their opening fence line to their closing one (or the end).
void mask_fenced_code(std::string& text) {
    constexpr std::size_t none = std::string::npos;
    std::size_t start = 0;
    std::size_t open = none;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (is_fence(std::string_view(text).substr(start, end - start))) {
            if (open != none) mask_range(text, open, end);
            open = open == none ? start : none;
        }
        start = end + 1;
    }
    if (open != none) mask_range(text, open, text.size());
}

// Code spans: a run of backquotes up to the next run of the same length within the paragraph.
void mask_code_spans(std::string& text) {
    std::size_t at = text.find('`');
    while (at != std::string::npos) {
        std::size_t run_end = text.find_first_not_of('`', at);
        if (run_end == std::string::npos) return;
        const std::size_t length = run_end - at;
        const std::size_t paragraph_end = std::min(text.find("\n\n", run_end), text.size());
        std::size_t close = run_end;
        std::optional<std::size_t> found;
        while ((close = text.find('`', close)) != std::string::npos && close < paragraph_end) {
            const std::size_t close_end = std::min(text.find_first_not_of('`', close), text.size());
            if (close_end - close == length) {
                found = close;
                break;
            }
            close = close_end;
        }
        if (!found) {
            at = text.find('`', run_end);
            continue;
        }
        mask_range(text, run_end, *found);
        at = text.find('`', *found + length);
    }
}

// On one line, "$" followed by a digit whose partner "$" is followed by a digit as well is an
// amount of money ("costs $5 and $10"), and so is that partner; the scan pairs dollar signs the
// way the inline formula pattern does.
void mask_amounts(std::string& text) {
    std::vector<std::size_t> singles;
    std::size_t line_start = 0;
    while (line_start <= text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos) line_end = text.size();
        singles.clear();
        for (std::size_t i = line_start; i < line_end; ++i) {
            if (text[i] != '$') continue;
            if (i + 1 < line_end && text[i + 1] == '$') {
                // A display delimiter is no amount; both of its signs are passed over.
                ++i;
                continue;
            }
            singles.push_back(i);
        }
        const auto digit_after = [&](std::size_t at) { return at + 1 < line_end && is_digit(text[at + 1]); };
        for (std::size_t k = 0; k + 1 < singles.size(); k += 2) {
            if (!digit_after(singles[k]) || !digit_after(singles[k + 1])) continue;
            text[singles[k]] = literal_dollar;
            text[singles[k + 1]] = literal_dollar;
        }
        line_start = line_end + 1;
    }
}

}  // namespace

std::string mask_literal_dollars(std::string_view markdown) {
    std::string text(markdown);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '$' && is_escaped(markdown, i)) text[i] = literal_dollar;
    mask_fenced_code(text);
    mask_code_spans(text);
    mask_amounts(text);
    return text;
}

std::string unmask_literal_dollars(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == literal_dollar) c = '$';
    return out;
}

}  // namespace converter_core::pdf
