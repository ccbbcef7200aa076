#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quirevane::updates {

// A semantic version: major.minor.patch, an optional pre-release after "-" and build data after
// "+" (which takes no part in ordering).
struct VersionNumber {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // the dot-separated identifiers
};

// Reads "1.2.3", "1.2.3-beta.2" or "1.2.3+build.7"; one leading "v" is allowed. Numbers have no
// leading zeros. The error names what is wrong.
std::expected<VersionNumber, std::string> parse_version(std::string_view text);

// Semantic-version precedence: numbers first, then a version with a pre-release below the same
// version without one, identifiers compared one by one (numeric ones as numbers and below
// alphanumeric ones), a shorter list of equal identifiers below a longer one.
std::strong_ordering compare_versions(const VersionNumber& left, const VersionNumber& right);

// True only when `candidate` orders strictly after `running`: no downgrade, no reinstall.
bool is_newer(const VersionNumber& candidate, const VersionNumber& running);

}  // namespace quirevane::updates
