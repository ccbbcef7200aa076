#pragma once

// Shared pieces for the engine's text rewrites over RE2.

#include <re2/re2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace converter_core {

// The body of a character class holding every Unicode white-space character (RE2's \s is ASCII
// only). Use as "[" + unicode_space_class_body + "]" or inside a negated class.
inline constexpr std::string_view unicode_space_class_body =
    "\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}";

// "[...]" matching one Unicode white-space character.
std::string unicode_space();

// Replaces every non-overlapping match of `pattern`, left to right in one pass, by what
// `replacement` makes of the match's groups (group 0 is the whole match).
std::string replace_all(std::string_view text, const RE2& pattern,
                        const std::function<std::string(const std::vector<std::string_view>&)>& replacement);

// Replaces every match by nothing.
std::string delete_all(std::string_view text, const RE2& pattern);

}  // namespace converter_core
