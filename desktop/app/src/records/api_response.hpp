#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/record_descriptor.hpp"
#include "records/rss_subscription.hpp"

namespace quirevane::records {

// The envelope of every reply of the service. `data` is read whenever present and not null.
template <class Payload>
struct ApiResponse {
    bool success = false;
    std::optional<Payload> data;
    std::optional<std::string> error;
    std::optional<std::string> message;
};

// State of a sign-in link ("used", "expired", "not_found", ...).
struct StatusData {
    std::string status;
};

// Acknowledgement of a sign-in link request: no members, every object reads.
struct AckData {};

struct KindleSettingsData {
    std::optional<std::string> kindle_email;
};

template <class Payload>
struct RecordDescription<ApiResponse<Payload>> {
    static constexpr auto descriptor = describe<ApiResponse<Payload>>(
        "ApiResponse", required("success", &ApiResponse<Payload>::success),
        optional("data", &ApiResponse<Payload>::data), optional("error", &ApiResponse<Payload>::error),
        optional("message", &ApiResponse<Payload>::message));
};

template <>
struct RecordDescription<StatusData> {
    static constexpr auto descriptor =
        describe<StatusData>("StatusData", required("status", &StatusData::status));
};

template <>
struct RecordDescription<AckData> {
    static constexpr auto descriptor = describe<AckData>("AckData");
};

template <>
struct RecordDescription<KindleSettingsData> {
    static constexpr auto descriptor = describe<KindleSettingsData>(
        "KindleSettingsData", optional("kindle_email", &KindleSettingsData::kindle_email));
};

// Readers of the reply bodies, one per kind of reply.
std::expected<ApiResponse<StatusData>, std::string> parse_magic_link_status_response(std::string_view body);
std::expected<ApiResponse<AckData>, std::string> parse_magic_link_request_response(std::string_view body);
std::expected<ApiResponse<std::vector<RssSubscription>>, std::string> parse_rss_subscription_list_response(
    std::string_view body);
std::expected<ApiResponse<RssSubscription>, std::string> parse_rss_subscription_response(
    std::string_view body);
std::expected<ApiResponse<KindleSettingsData>, std::string> parse_kindle_settings_response(
    std::string_view body);
std::expected<ApiResponse<nlohmann::json>, std::string> parse_api_response_value(std::string_view body);

}  // namespace quirevane::records
