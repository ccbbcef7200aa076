#include "engine/pdf/literal_backslashes.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/pdf/code_ranges.hpp"

namespace converter_core::pdf {
namespace {

constexpr std::string_view placeholder_start = "__FORMULA_";

std::vector<bool> code_bytes(std::string_view markdown) {
    std::vector<bool> code(markdown.size(), false);
    for (const TextRange& range : find_code_ranges(markdown))
        for (std::size_t i = range.begin; i < range.end; ++i) code[i] = true;
    return code;
}

bool is_ascii_punctuation(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && std::ispunct(byte) != 0;
}

}  // namespace

std::string keep_literal_backslashes(std::string_view markdown) {
    if (markdown.find('\\') == std::string_view::npos) return std::string(markdown);
    const std::vector<bool> code = code_bytes(markdown);
    std::string out;
    out.reserve(markdown.size() + markdown.size() / 16);
    std::size_t i = 0;
    while (i < markdown.size()) {
        if (markdown[i] != '\\' || code[i]) {
            out += markdown[i++];
            continue;
        }
        const std::size_t run_end = std::min(markdown.find_first_not_of('\\', i), markdown.size());
        std::size_t shown = run_end - i;
        const bool escapes_dollar = run_end < markdown.size() && markdown[run_end] == '$' && shown % 2 == 1;
        if (escapes_dollar) --shown;
        for (std::size_t k = 0; k < shown; ++k) out += "\\\\";
        i = run_end;
        if (escapes_dollar) {
            out += '\\';
            continue;
        }
        // The punctuation the backslash escaped for the reader is escaped on its own.
        if (i < markdown.size() && !code[i] && is_ascii_punctuation(markdown[i]) && markdown[i] != '$' &&
            !markdown.substr(i).starts_with(placeholder_start)) {
            out += '\\';
            out += markdown[i++];
        }
    }
    return out;
}

}  // namespace converter_core::pdf
