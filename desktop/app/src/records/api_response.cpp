/*
 * Gives each kind of service reply its own typed reader: the function picks the payload type, and
 * read_from_text does the reading or gives an error text. A value returned means that the body
 * could be read, not that the request succeeded, so callers still check `success` and whether
 * `data` is set.
 */
#include "records/api_response.hpp"

#include "records/json/json_io.hpp"

namespace quirevane::records {

std::expected<ApiResponse<StatusData>, std::string> parse_magic_link_status_response(std::string_view body) {
    return read_from_text<ApiResponse<StatusData>>(body);
}

std::expected<ApiResponse<AckData>, std::string> parse_magic_link_request_response(std::string_view body) {
    return read_from_text<ApiResponse<AckData>>(body);
}

std::expected<ApiResponse<std::vector<RssSubscription>>, std::string> parse_rss_subscription_list_response(
    std::string_view body) {
    return read_from_text<ApiResponse<std::vector<RssSubscription>>>(body);
}

std::expected<ApiResponse<RssSubscription>, std::string> parse_rss_subscription_response(
    std::string_view body) {
    return read_from_text<ApiResponse<RssSubscription>>(body);
}

std::expected<ApiResponse<KindleSettingsData>, std::string> parse_kindle_settings_response(
    std::string_view body) {
    return read_from_text<ApiResponse<KindleSettingsData>>(body);
}

// Keeps the payload as raw JSON, for callers that look into it themselves.
std::expected<ApiResponse<nlohmann::json>, std::string> parse_api_response_value(std::string_view body) {
    return read_from_text<ApiResponse<nlohmann::json>>(body);
}

}  // namespace quirevane::records
