/*
 * Turns each account operation into one HTTP request to the worker service and one typed result.
 * The public functions build a request with WorkerClient and hand it to exchange, which sends it
 * and lets handle_worker_response apply the parser chosen for that operation. Operations with
 * nothing to return go through exchange_dropping_data, which still checks the reply. The device is
 * named in the query of a GET and in the JSON body of the other methods, except for the magic link
 * calls, which carry a token instead. No state is kept here between calls.
 */
#include "services/account_requests.hpp"

#include <utility>

namespace quirevane::services {

namespace {

constexpr std::string_view kSubscriptionsPath = "/api/rss/subscriptions";

// The parser decides the result type through EnvelopeDataOf, so a caller picks both with one
// argument. If sending fails, that error is returned at once and the parser is not run.
template <class Parse>
std::expected<EnvelopeDataOf<Parse>, AppError> exchange(const WorkerClient& worker,
                                                        const HttpRequest& request, Parse parse) {
    auto reply = worker.send(request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return handle_worker_response(*reply, parse);
}

// For operations whose reply data only has to pass the rule.
std::expected<void, AppError> exchange_dropping_data(const WorkerClient& worker, const HttpRequest& request) {
    // The parser for untyped data is used, so the reply may carry data of different shapes, but a
    // reply that handle_worker_response refuses still makes the operation fail.
    auto data = exchange(worker, request, records::parse_api_response_value);
    if (!data) return std::unexpected(std::move(data.error()));
    return {};
}

// The one query pair that tells the service whose data is asked for.
HttpRequest device_query_request(const WorkerClient& worker, std::string_view path) {
    HttpRequest request = worker.bodiless_request("GET", path);
    // The pair is sent even when no device id is set, and its value is then empty.
    request.query = {{"device_id", worker.device_id.value_or("")}};
    return request;
}

std::string subscription_path(std::int64_t id) {
    // An id of 42 gives /api/rss/subscriptions/42.
    return std::string(kSubscriptionsPath) + "/" + std::to_string(id);
}

}  // namespace

std::expected<records::AckData, AppError> request_magic_link(const WorkerClient& worker,
                                                             std::string_view email, std::string_view token) {
    // A braced list in which each element is a pair starting with a string becomes a JSON object,
    // not an array of arrays.
    const nlohmann::json body = {{"email", email}, {"token", token}};
    return exchange(worker, worker.json_request("POST", "/api/auth/magic-link/request", body),
                    records::parse_magic_link_request_response);
}

std::expected<records::StatusData, AppError> check_magic_link_status(const WorkerClient& worker,
                                                                     std::string_view token) {
    HttpRequest request = worker.bodiless_request("GET", "/api/auth/magic-link/status");
    // The token is the only thing that identifies the request being asked about, so it must be the
    // one given to request_magic_link.
    request.query = {{"token", std::string(token)}};
    return exchange(worker, request, records::parse_magic_link_status_response);
}

std::expected<std::vector<records::RssSubscription>, AppError> list_rss_subscriptions(
    const WorkerClient& worker) {
    return exchange(worker, device_query_request(worker, kSubscriptionsPath),
                    records::parse_rss_subscription_list_response);
}

std::expected<records::RssSubscription, AppError> add_rss_subscription(
    const WorkerClient& worker, const NewRssSubscription& subscription) {
    const nlohmann::json body = {
        {"device_id", worker.device_id_value()},
        {"frequency", subscription.frequency},
        {"schedule_day", subscription.schedule_day},
        {"send_to_kindle", subscription.send_to_kindle},
        {"title", subscription.title ? nlohmann::json(*subscription.title) : nlohmann::json(nullptr)},
        {"url", subscription.url},
    };
    return exchange(worker, worker.json_request("POST", kSubscriptionsPath, body),
                    records::parse_rss_subscription_response);
}

std::expected<void, AppError> update_rss_subscription(const WorkerClient& worker,
                                                      const RssSubscriptionChange& change) {
    // The id travels in the path, and neither title nor url is sent, so a change covers only the
    // schedule and the Kindle choice.
    const nlohmann::json body = {
        {"device_id", worker.device_id_value()},
        {"frequency", change.frequency},
        {"schedule_day", change.schedule_day},
        {"send_to_kindle", change.send_to_kindle},
    };
    return exchange_dropping_data(worker, worker.json_request("PATCH", subscription_path(change.id), body));
}

std::expected<void, AppError> remove_rss_subscription(const WorkerClient& worker, std::int64_t id) {
    // The device id goes in the body although the method is DELETE, as it does for the other
    // changing requests.
    const nlohmann::json body = {{"device_id", worker.device_id_value()}};
    return exchange_dropping_data(worker, worker.json_request("DELETE", subscription_path(id), body));
}

std::expected<records::KindleSettingsData, AppError> get_kindle_settings(const WorkerClient& worker) {
    return exchange(worker, device_query_request(worker, "/api/kindle/settings"),
                    records::parse_kindle_settings_response);
}

std::expected<void, AppError> set_kindle_email(const WorkerClient& worker, std::string_view email) {
    const nlohmann::json body = {{"device_id", worker.device_id_value()}, {"kindle_email", email}};
    return exchange_dropping_data(worker, worker.json_request("POST", "/api/kindle/configure", body));
}

// The delivery is taken by value so that its strings can be moved out below. A caller that moves
// its own delivery in avoids copying the book there as well.
std::expected<void, AppError> send_epub_to_kindle(const WorkerClient& worker, KindleDelivery delivery) {
    nlohmann::json body = {
        {"book_title", std::move(delivery.book_title)},
        {"device_id", worker.device_id_value()},
        {"file_name", std::move(delivery.file_name)},
    };
    // Moved in, so the book's text is not copied once more before the body is written.
    body["epub_base64"] = std::move(delivery.epub_base64);
    return exchange_dropping_data(worker, worker.json_request("POST", "/api/kindle/send", body));
}

}  // namespace quirevane::services
