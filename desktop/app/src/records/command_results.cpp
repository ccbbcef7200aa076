/*
 * Builds two texts for the records: the summary of a URL-list conversion and the printed form of
 * an update's date.
 */
#include "records/command_results.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace quirevane::records {

std::string url_conversion_message(const std::vector<UrlConversionResult>& results) {
    const auto succeeded = static_cast<std::size_t>(
        std::count_if(results.begin(), results.end(), [](const auto& r) { return r.success; }));
    // An empty list also lands here, since 0 equals 0.
    if (succeeded == results.size()) return std::string(all_urls_converted_message);
    // With 2 of 3 succeeded this gives "2/3 URLs succeeded, 1 failed".
    return fmt::format("URLs converted with partial success: {}/{} URLs succeeded, {} failed", succeeded,
                       results.size(), results.size() - succeeded);
}

std::string format_update_date(const UpdateDate& date) {
    // Nine digits keep the leading zeros: 5000000 becomes "005000000", then "005"; 0 ends as "0".
    std::string fraction = fmt::format("{:09}", date.nanosecond);
    while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
    // The sign stands outside the padding, so -5 gives "-0005"; widening first keeps the lowest
    // year from overflowing.
    const std::string year = date.year < 0 ? fmt::format("-{:04}", -static_cast<std::int64_t>(date.year))
                                           : fmt::format("{:04}", date.year);
    // The sign is printed separately, so -19800 gives 19800 here and "-05:30:00" below.
    const std::uint32_t offset =
        static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(date.offset_seconds)));
    return fmt::format("{}-{:02}-{:02} {}:{:02}:{:02}.{} {}{:02}:{:02}:{:02}", year, date.month, date.day,
                       date.hour, date.minute, date.second, fraction, date.offset_seconds < 0 ? '-' : '+',
                       offset / 3600, offset / 60 % 60, offset % 60);
}

}  // namespace quirevane::records
