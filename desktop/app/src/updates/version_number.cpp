/*
 * Parses version texts and puts them in order. parse_version peels the text from its end, build
 * data first, then the pre-release, and reads the three numbers from what remains. The comparison
 * relies on the form that parsing enforces, above all on numeric identifiers without leading
 * zeros.
 */
#include "updates/version_number.hpp"

#include <algorithm>
#include <charconv>

namespace quirevane::updates {

namespace {

bool is_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Keeps empty parts, so "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// callers' checks then refuse stray dots. The views point into the caller's text and must not
// outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::expected<std::uint64_t, std::string> read_number(std::string_view part, std::string_view text) {
    if (!is_digits(part) || (part.size() > 1 && part.front() == '0'))
        return std::unexpected("invalid version number \"" + std::string(text) + "\"");
    std::uint64_t value = 0;
    // The digits are already checked, so what can fail here is the range: 18446744073709551616 is
    // one more than 64 bits hold.
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size())
        return std::unexpected("version number out of range in \"" + std::string(text) + "\"");
    return value;
}

std::strong_ordering compare_identifiers(const std::string& left, const std::string& right) {
    const bool left_numeric = is_digits(left);
    const bool right_numeric = is_digits(right);
    if (left_numeric && right_numeric) {
        // Without leading zeros the longer digit string is the larger number, so "9" sorts below
        // "10" by length 1 against 2. Nothing is converted, so identifiers too long for an integer
        // type still compare correctly.
        if (left.size() != right.size()) return left.size() <=> right.size();
        return left.compare(right) <=> 0;
    }
    if (left_numeric != right_numeric)
        return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left.compare(right) <=> 0;
}

}  // namespace

std::expected<VersionNumber, std::string> parse_version(std::string_view text) {
    std::string_view rest = text;
    if (rest.starts_with('v')) rest.remove_prefix(1);
    // Build data goes first because it may contain a hyphen: in "1.0.0+a-b" the hyphen would
    // otherwise be taken for the start of a pre-release. It is checked and then dropped.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        for (const auto identifier : split(rest.substr(plus + 1), '.'))
            if (!is_identifier(identifier))
                return std::unexpected("invalid build data in version \"" + std::string(text) + "\"");
        rest = rest.substr(0, plus);
    }
    VersionNumber version;
    // Only the first hyphen separates, so "1.0.0-x-y" has the single identifier "x-y".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (const auto identifier : split(rest.substr(dash + 1), '.')) {
            if (!is_identifier(identifier) ||
                (is_digits(identifier) && identifier.size() > 1 && identifier.front() == '0'))
                return std::unexpected("invalid pre-release in version \"" + std::string(text) + "\"");
            version.pre_release.emplace_back(identifier);
        }
        rest = rest.substr(0, dash);
    }
    const auto numbers = split(rest, '.');
    if (numbers.size() != 3)
        return std::unexpected("invalid version \"" + std::string(text) + "\": expected major.minor.patch");
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto number = read_number(numbers[i], text);
        if (!number) return std::unexpected(std::move(number.error()));
        *fields[i] = *number;
    }
    return version;
}

std::strong_ordering compare_versions(const VersionNumber& left, const VersionNumber& right) {
    if (auto order = left.major <=> right.major; order != 0) return order;
    if (auto order = left.minor <=> right.minor; order != 0) return order;
    if (auto order = left.patch <=> right.patch; order != 0) return order;
    if (left.pre_release.empty() && right.pre_release.empty()) return std::strong_ordering::equal;
    if (left.pre_release.empty()) return std::strong_ordering::greater;
    if (right.pre_release.empty()) return std::strong_ordering::less;
    // "beta" against "beta.2" has one identifier in common, which is equal, so the lengths decide
    // and "beta" is lower.
    const std::size_t common = std::min(left.pre_release.size(), right.pre_release.size());
    for (std::size_t i = 0; i < common; ++i)
        if (auto order = compare_identifiers(left.pre_release[i], right.pre_release[i]); order != 0)
            return order;
    return left.pre_release.size() <=> right.pre_release.size();
}

bool is_newer(const VersionNumber& candidate, const VersionNumber& running) {
    return compare_versions(candidate, running) == std::strong_ordering::greater;
}

}  // namespace quirevane::updates
