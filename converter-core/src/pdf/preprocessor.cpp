#include "engine/pdf/preprocessor.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/pdf/code_ranges.hpp"
#include "engine/pdf/text_lines.hpp"
#include "engine/regex_text.hpp"

namespace converter_core::pdf {
namespace {

// RE2's \s and \d are ASCII only; the OCR text needs the Unicode classes.
std::string superscript_pattern() {
    const std::string space = unicode_space();
    return "\\$" + space + "*(?:\\\\?\\{" + space + "*\\\\?\\}" + space + "*)?\\^" + space +
           "*(?:\\{(?P<num>\\p{Nd}+)\\}|(?P<num_unboxed>\\p{Nd}+))" + space + "*\\$";
}

bool is_rule_line(std::string_view text) {
    if (text.size() < 3) return false;
    const char first = text[0];
    if (first != '-' && first != '*' && first != '_') return false;
    return std::all_of(text.begin(), text.end(), [first](char c) { return c == first; });
}

bool is_footnote_definition(std::string_view line) {
    static const RE2 definition("\\[\\^\\p{Nd}+\\]:.*");
    return RE2::FullMatch(trim(line), definition);
}

// Deletes the matches that do not lie in code, which the reader shows as written.
std::string delete_outside_code(std::string_view text, const RE2& pattern) {
    const std::vector<TextRange> code = find_code_ranges(text);
    return replace_all(text, pattern, [&](const std::vector<std::string_view>& groups) {
        const auto at = static_cast<std::size_t>(groups[0].data() - text.data());
        return lies_in(code, at) ? std::string(groups[0]) : std::string();
    });
}

std::string replace_superscript_numbers(std::string_view markdown, const RE2& pattern) {
    return replace_all(markdown, pattern, [](const std::vector<std::string_view>& groups) {
        const std::string_view digits = groups[1].data() ? groups[1] : groups[2];
        return "<sup>" + std::string(digits) + "</sup>";
    });
}

// The spaces and tabs that indent the text's first line that is not blank.
std::string_view first_line_indentation(std::string_view text) {
    const std::string_view lines = trim_blank_lines(text);
    return lines.substr(0, std::min(lines.find_first_not_of(" \t"), lines.size()));
}

}  // namespace

std::string convert_superscript_numbers(std::string_view markdown) {
    const RE2 pattern(superscript_pattern());
    return replace_superscript_numbers(markdown, pattern);
}

std::string remove_footnote_markers(std::string_view text) {
    static const RE2 inline_footnote("<sup>(\\p{Nd}+)</sup>");
    static const RE2 inline_marker("\\[\\^(\\p{Nd}+)\\]");
    const std::string kept = delete_outside_code(delete_outside_code(text, inline_footnote), inline_marker);
    const std::string_view trimmed = trim(kept);
    // The first line keeps its indentation, which may make it a line of an indented listing
    // going on from the page before.
    if (trimmed.empty()) return {};
    std::string result(first_line_indentation(text));
    result += trimmed;
    return result;
}

std::string remove_footnote_definitions(std::string_view markdown) {
    const auto lines = split_lines(markdown);
    const std::vector<TextRange> code = find_code_ranges(markdown);
    const auto in_code = [&](std::string_view line) {
        return lies_in(code, static_cast<std::size_t>(line.data() - markdown.data()));
    };
    std::vector<bool> dropped(lines.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (in_code(lines[i]) || !is_footnote_definition(lines[i])) continue;
        any = true;
        // The blank lines and the rule that set the definition off from the text above it.
        for (std::size_t above = i; above > 0; --above) {
            const std::string_view text = trim(lines[above - 1]);
            if (dropped[above - 1] || (!text.empty() && !is_rule_line(text))) break;
            dropped[above - 1] = true;
        }
        for (; i < lines.size() && !is_blank(lines[i]) && !in_code(lines[i]); ++i) dropped[i] = true;
    }
    if (!any) return remove_footnote_markers(markdown);
    std::vector<std::string_view> kept;
    kept.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!dropped[i]) kept.push_back(lines[i]);
    return remove_footnote_markers(join_lines(kept));
}

std::vector<OcrPageInput> preprocess_ocr_pages(const std::vector<OcrPageInput>& pages) {
    std::vector<OcrPageInput> result = pages.size() > 2 ? remove_repeated_edge_lines(pages) : pages;
    const RE2 superscript(superscript_pattern());
    for (auto& page : result) {
        page.markdown = remove_footnote_definitions(replace_superscript_numbers(page.markdown, superscript));
    }
    return result;
}

}  // namespace converter_core::pdf
