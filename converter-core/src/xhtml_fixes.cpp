/*
 * Cleans chapter HTML by matching patterns in the text, without building a tree. fix_xhtml first
 * deletes unwanted attributes inside start tags and then gives void elements the self-closing
 * form; strip_invalid_xml_chars is a separate pass that drops characters XML 1.0 forbids. The
 * patterns are compiled once, on first use, and shared by later calls.
 */
#include "xhtml_fixes.hpp"

#include <re2/re2.h>

#include <memory>
#include <vector>

#include "regex_text.hpp"
#include "utf8_text.hpp"

namespace converter_core {

std::string strip_invalid_xml_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](UChar32 c, std::string_view bytes) {
        // What falls out is the other control characters below U+0020, the surrogates, U+FFFE and
        // U+FFFF.
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
        if (allowed) out.append(bytes);
    });
    return out;
}

namespace {

// Takes a regex fragment, so plain names must be quoted by the caller. The leading white space is
// required and deleted too, which keeps a name from matching in the middle of a longer one. The
// value may be double-quoted, single-quoted or bare; an attribute without "=" stays.
std::string attribute_pattern(std::string_view escaped_name) {
    const std::string space(unicode_space_class_body);
    return "[" + space + "]+" + std::string(escaped_name) + "=(?:\"[^\"]*\"|'[^']*'|[^" + space + "/>]*)";
}

// Applies the attribute deletions inside start tags only, so text that merely looks like an
// attribute stays.
std::string strip_attributes_in_start_tags(std::string_view html) {
    static const std::vector<std::unique_ptr<RE2>> removals = [] {
        std::vector<std::unique_ptr<RE2>> patterns;
        for (std::string_view name : STRIPPED_ATTRIBUTES) {
            patterns.push_back(std::make_unique<RE2>(
                attribute_pattern(RE2::QuoteMeta(re2::StringPiece(name.data(), name.size())))));
        }
        patterns.push_back(std::make_unique<RE2>(attribute_pattern("data-[a-zA-Z0-9_-]+")));
        return patterns;
    }();
    static const RE2 start_tag("<[A-Za-z][^>]*>");
    return replace_all(html, start_tag, [](const std::vector<std::string_view>& groups) {
        std::string tag(groups[0]);
        for (const auto& removal : removals) {
            if (removal->ok()) tag = delete_all(tag, *removal);
        }
        return tag;
    });
}

std::string close_void_elements(std::string text) {
    struct VoidPatterns {
        std::unique_ptr<RE2> end_tag;
        std::unique_ptr<RE2> start_tag;
    };
    // Built in VOID_ELEMENTS order, because the loop below takes the name from there by the same
    // index.
    static const std::vector<VoidPatterns> patterns = [] {
        const std::string space(unicode_space_class_body);
        std::vector<VoidPatterns> built;
        for (std::string_view name : VOID_ELEMENTS) {
            const std::string quoted = RE2::QuoteMeta(re2::StringPiece(name.data(), name.size()));
            // The start-tag group is empty or begins with white space or "/", so "col" leaves
            // "<colgroup>" alone.
            built.push_back({std::make_unique<RE2>("</[" + space + "]*" + quoted + "[" + space + "]*>"),
                             std::make_unique<RE2>("<" + quoted + "((?:[" + space + "/][^>]*?)?)>")});
        }
        return built;
    }();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const std::string name(VOID_ELEMENTS[i]);
        if (patterns[i].end_tag->ok()) text = delete_all(text, *patterns[i].end_tag);
        if (!patterns[i].start_tag->ok()) continue;
        text = replace_all(text, *patterns[i].start_tag, [&](const std::vector<std::string_view>& groups) {
            const std::string_view inside = groups[1];
            const auto last = inside.find_last_not_of(" \t\n\r\f\v");
            // Already self-closed, so the tag is returned as it was.
            if (last != std::string_view::npos && inside[last] == '/') return std::string(groups[0]);
            const auto first = inside.find_first_not_of(" \t\n\r\f\v");
            if (first == std::string_view::npos) return "<" + name + " />";
            // Trims both ends: the inside of <img src="a.png" > gives <img src="a.png" />.
            return "<" + name + " " + std::string(inside.substr(first, last - first + 1)) + " />";
        });
    }
    return text;
}

}  // namespace

std::string fix_xhtml(std::string_view html) {
    return close_void_elements(strip_attributes_in_start_tags(html));
}

}  // namespace converter_core
