#include "engine/pdf/literal_dollars.hpp"

#include <vector>

#include "engine/pdf/code_ranges.hpp"

namespace converter_core::pdf {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

void mask_range(std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
        if (text[i] == '$') text[i] = literal_dollar;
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
        // A "$" after an odd number of backslashes is written as a character, not as a delimiter.
        if (text[i] == '$' && is_backslash_escaped(markdown, i)) text[i] = literal_dollar;
    for (const TextRange& code : find_code_ranges(markdown)) mask_range(text, code.begin, code.end);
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
