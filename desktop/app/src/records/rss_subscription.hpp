/*
 * Describes an RSS subscription once as a plain struct and once as a table of JSON keys, from
 * which the shared record templates read and write it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json/record_descriptor.hpp"

namespace quirevane::records {

// One RSS feed subscription as the service returns it; handed on unchanged.
struct RssSubscription {
    std::int64_t id = 0;
    std::string url;
    std::optional<std::string> title;
    std::string frequency;
    std::int32_t schedule_day = 0;
    std::int32_t send_to_kindle = 0;  // an integer here, as the service sends it
    // Both run times stay text as received; nothing here parses them.
    std::optional<std::string> next_run_at;
    std::optional<std::string> last_run_at;

    bool operator==(const RssSubscription&) const = default;
};

template <>
struct RecordDescription<RssSubscription> {
    // Each entry ties a key to its member. A new member needs an entry too, or it is compared by
    // operator== without being read or written.
    static constexpr auto descriptor = describe<RssSubscription>(
        "RssSubscription", required("id", &RssSubscription::id), required("url", &RssSubscription::url),
        optional("title", &RssSubscription::title), required("frequency", &RssSubscription::frequency),
        required("schedule_day", &RssSubscription::schedule_day),
        required("send_to_kindle", &RssSubscription::send_to_kindle),
        optional("next_run_at", &RssSubscription::next_run_at),
        optional("last_run_at", &RssSubscription::last_run_at));
};

}  // namespace quirevane::records
