#pragma once

#include <string>
#include <vector>

#include "records/json/record_descriptor.hpp"
#include "records/tab_info.hpp"

// The payloads of "tabs_received" and "urls_received". The bridge composes these objects itself,
// so their keys stand in ascending order; the tab records inside keep their own declared order.
namespace quirevane::services {

struct TabsReceived {
    std::vector<records::TabInfo> tabs;
    std::string title;
};

struct UrlsReceived {
    std::string title;
    std::vector<std::string> urls;
};

}  // namespace quirevane::services

namespace quirevane::records {

template <>
struct RecordDescription<services::TabsReceived> {
    static constexpr auto descriptor = describe_object_only<services::TabsReceived>(
        "TabsReceived", required("tabs", &services::TabsReceived::tabs),
        required("title", &services::TabsReceived::title));
};

template <>
struct RecordDescription<services::UrlsReceived> {
    static constexpr auto descriptor = describe_object_only<services::UrlsReceived>(
        "UrlsReceived", required("title", &services::UrlsReceived::title),
        required("urls", &services::UrlsReceived::urls));
};

}  // namespace quirevane::records
