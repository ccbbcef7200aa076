#include "engine/pdf/literal_backslashes.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/pdf/code_ranges.hpp"

namespace converter_core::pdf {
namespace {

using quirevane::common::is_ascii_letter;
using quirevane::common::is_ascii_punctuation;

constexpr std::string_view placeholder_start = "__FORMULA_";

std::vector<bool> code_bytes(std::string_view markdown) {
    std::vector<bool> code(markdown.size(), false);
    for (const TextRange& range : find_code_ranges(markdown))
        for (std::size_t i = range.begin; i < range.end; ++i) code[i] = true;
    return code;
}

// What "\[…\]" holds when it is display mathematics: a LaTeX command, a sub- or superscript, an
// equation, a sum or braces. "\[1\]" and "\[2, 3\]" are citation numbers.
bool is_mathematics(std::string_view text) {
    if (text.find_first_of("^_=+{}") != std::string_view::npos) return true;
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1))
        if (at + 1 < text.size() && is_ascii_letter(text[at + 1])) return true;
    return false;
}

// The "\(…\)" pairs and the "\[…\]" pairs around mathematics, each from its opening backslash to
// past its closing sign: both signs escaped, outside code, within one paragraph.
std::vector<TextRange> find_latex_pairs(std::string_view markdown, const std::vector<bool>& code) {
    std::vector<TextRange> pairs;
    std::size_t at = markdown.find_first_of("([");
    while (at != std::string_view::npos) {
        std::optional<std::size_t> closing;
        const char close = markdown[at] == '(' ? ')' : ']';
        if (!code[at] && is_backslash_escaped(markdown, at)) {
            const std::size_t paragraph_end = std::min(markdown.find("\n\n", at), markdown.size());
            for (std::size_t k = markdown.find(close, at + 1); k < paragraph_end;
                 k = markdown.find(close, k + 1))
                if (!code[k] && is_backslash_escaped(markdown, k)) {
                    closing = k;
                    break;
                }
        }
        if (closing && (close == ')' || is_mathematics(markdown.substr(at + 1, *closing - at - 2)))) {
            pairs.push_back({at - 1, *closing + 1});
            at = markdown.find_first_of("([", *closing + 1);
        } else {
            at = markdown.find_first_of("([", at + 1);
        }
    }
    return pairs;
}

// The text as the reader must show it byte for byte: every backslash and every other ASCII
// punctuation sign escaped; code and formula placeholders copied as they stand.
void write_as_typed(std::string_view markdown, const TextRange& range, const std::vector<bool>& code,
                    std::string& out) {
    std::size_t i = range.begin;
    while (i < range.end) {
        if (!code[i] && markdown.substr(i, range.end - i).starts_with(placeholder_start)) {
            const std::size_t closing = markdown.find("__", i + placeholder_start.size());
            const std::size_t name_end =
                closing == std::string_view::npos ? range.end : std::min(closing + 2, range.end);
            out.append(markdown.substr(i, name_end - i));
            i = name_end;
            continue;
        }
        if (!code[i] && is_ascii_punctuation(markdown[i])) out += '\\';
        out += markdown[i++];
    }
}

}  // namespace

std::string keep_literal_backslashes(std::string_view markdown) {
    if (markdown.find('\\') == std::string_view::npos) return std::string(markdown);
    const std::vector<bool> code = code_bytes(markdown);
    const std::vector<TextRange> pairs = find_latex_pairs(markdown, code);
    auto pair = pairs.begin();
    std::string out;
    out.reserve(markdown.size() + markdown.size() / 16);
    std::size_t i = 0;
    while (i < markdown.size()) {
        if (pair != pairs.end() && i == pair->begin) {
            write_as_typed(markdown, *pair, code, out);
            i = pair->end;
            ++pair;
            continue;
        }
        if (markdown[i] != '\\' || code[i]) {
            out += markdown[i++];
            continue;
        }
        // The escape the reader undoes stays; a backslash before anything else is a character.
        const std::size_t next = i + 1;
        const bool escape = next < markdown.size() && !code[next] && is_ascii_punctuation(markdown[next]) &&
                            !markdown.substr(next).starts_with(placeholder_start) &&
                            (pair == pairs.end() || pair->begin != next);
        if (escape) {
            out.append(markdown.substr(i, 2));
            i += 2;
        } else {
            out += "\\\\";
            ++i;
        }
    }
    return out;
}

}  // namespace converter_core::pdf
