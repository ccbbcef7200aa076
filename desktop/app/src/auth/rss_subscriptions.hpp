#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "auth/auth.hpp"
#include "records/rss_subscription.hpp"
#include "services/account_requests.hpp"

// The RSS subscription operations of the service. A failure is the bare display of the error
// ("Network Error: {}", "API Error: {}", "Parse Error: {}").
namespace quirevane::auth {

std::expected<std::vector<records::RssSubscription>, std::string> list_rss_subscriptions(
    const AuthManager& manager);
std::expected<records::RssSubscription, std::string> add_rss_subscription(
    const AuthManager& manager, const services::NewRssSubscription& subscription);
std::expected<void, std::string> update_rss_subscription(const AuthManager& manager,
                                                         const services::RssSubscriptionChange& change);
std::expected<void, std::string> remove_rss_subscription(const AuthManager& manager, std::int64_t id);

}  // namespace quirevane::auth
