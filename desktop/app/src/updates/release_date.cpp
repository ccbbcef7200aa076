/*
 * Reads an RFC 3339 text by fixed positions: the first nineteen characters give the digit groups
 * and separators, which are then range-checked, and an index walks on over an optional fraction to
 * the zone. Each refusal returns the same error, quoting the whole text. The fields hold the local
 * time as written, with the offset stored beside them and not applied.
 */
#include "updates/release_date.hpp"

#include <cstdint>
#include <optional>

namespace quirevane::updates {

namespace {

// Reads exactly `digits` decimal digits at `text[at]`.
std::optional<std::uint32_t> read_digits(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    return value;
}

bool is_leap_year(std::uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::uint32_t days_in_month(std::uint32_t year, std::uint32_t month) {
    static constexpr std::uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

}  // namespace

std::expected<records::UpdateDate, std::string> parse_release_date(std::string_view text) {
    const auto invalid = [&] {
        return std::unexpected("invalid publication date \"" + std::string(text) + "\": expected RFC 3339");
    };
    const auto year = read_digits(text, 0, 4), month = read_digits(text, 5, 2), day = read_digits(text, 8, 2),
               hour = read_digits(text, 11, 2), minute = read_digits(text, 14, 2),
               second = read_digits(text, 17, 2);
    // The digit groups are tested first: once the seconds at 17 and 18 are read, the text has at
    // least 19 characters, so the separator positions exist.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
        return invalid();
    // The month must pass before days_in_month runs, since it indexes the table with month - 1.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 59)
        return invalid();

    records::UpdateDate date{static_cast<std::int32_t>(*year), *month, *day, *hour, *minute, *second, 0, 0};
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        std::size_t digits = 0;
        std::uint32_t scale = 100'000'000;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            // ".25" adds 2 * 100,000,000 and 5 * 10,000,000. Digits after the ninth are passed
            // over, not rounded.
            if (digits < 9) date.nanosecond += static_cast<std::uint32_t>(text[at] - '0') * scale;
            scale /= 10;
        }
        if (digits == 0) return invalid();
    }
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) return date;
    // Exactly six characters must remain, as in "+05:30"; testing that first keeps the two index
    // reads in range.
    if (at + 6 != text.size() || (text[at] != '+' && text[at] != '-') || text[at + 3] != ':')
        return invalid();
    const auto offset_hours = read_digits(text, at + 1, 2), offset_minutes = read_digits(text, at + 4, 2);
    if (!offset_hours || !offset_minutes || *offset_hours > 23 || *offset_minutes > 59) return invalid();
    const auto offset = static_cast<std::int32_t>(*offset_hours * 3600 + *offset_minutes * 60);
    date.offset_seconds = text[at] == '-' ? -offset : offset;
    return date;
}

}  // namespace quirevane::updates
