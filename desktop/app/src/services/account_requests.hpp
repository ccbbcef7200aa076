#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/api_response.hpp"
#include "records/rss_subscription.hpp"
#include "services/worker_client.hpp"

// The account operations of the service: one request each, judged by the reply rule. The callers
// hold shared access to the client while one runs.
namespace quirevane::services {

struct NewRssSubscription {
    std::string url;
    std::optional<std::string> title;  // sent as null when absent
    std::string frequency;
    std::int32_t schedule_day = 0;
    bool send_to_kindle = false;
};

struct RssSubscriptionChange {
    std::int64_t id = 0;
    std::string frequency;
    std::int32_t schedule_day = 0;
    bool send_to_kindle = false;
};

struct KindleDelivery {
    std::string book_title;
    std::string file_name;
    std::string epub_base64;
};

// POST /api/auth/magic-link/request {email, token}.
std::expected<records::AckData, AppError> request_magic_link(const WorkerClient& worker,
                                                             std::string_view email, std::string_view token);
// GET /api/auth/magic-link/status?token=...
std::expected<records::StatusData, AppError> check_magic_link_status(const WorkerClient& worker,
                                                                     std::string_view token);

// GET /api/rss/subscriptions?device_id=... (an empty value when the id is unknown).
std::expected<std::vector<records::RssSubscription>, AppError> list_rss_subscriptions(
    const WorkerClient& worker);
// POST /api/rss/subscriptions.
std::expected<records::RssSubscription, AppError> add_rss_subscription(
    const WorkerClient& worker, const NewRssSubscription& subscription);
// PATCH /api/rss/subscriptions/{id}; the reply's data is dropped.
std::expected<void, AppError> update_rss_subscription(const WorkerClient& worker,
                                                      const RssSubscriptionChange& change);
// DELETE /api/rss/subscriptions/{id} with the body {device_id}; the reply's data is dropped.
std::expected<void, AppError> remove_rss_subscription(const WorkerClient& worker, std::int64_t id);

// GET /api/kindle/settings?device_id=...
std::expected<records::KindleSettingsData, AppError> get_kindle_settings(const WorkerClient& worker);
// POST /api/kindle/configure {device_id, kindle_email}.
std::expected<void, AppError> set_kindle_email(const WorkerClient& worker, std::string_view email);
// POST /api/kindle/send {book_title, device_id, epub_base64, file_name}.
std::expected<void, AppError> send_epub_to_kindle(const WorkerClient& worker, KindleDelivery delivery);

}  // namespace quirevane::services
