/*
 * Forwards the subscription operations to the service requests, each under the client's shared
 * lock. with_error_text then keeps a good result as it is and turns an error into its bare text,
 * since no wording is given. No list is kept here, so each call goes on to the service functions.
 */
#include "auth/rss_subscriptions.hpp"

#include "auth/error_display.hpp"

namespace quirevane::auth {

std::expected<std::vector<records::RssSubscription>, std::string> list_rss_subscriptions(
    const AuthManager& manager) {
    return with_error_text(manager.with_worker(
        [](const services::WorkerClient& worker) { return services::list_rss_subscriptions(worker); }));
}

std::expected<records::RssSubscription, std::string> add_rss_subscription(
    const AuthManager& manager, const services::NewRssSubscription& subscription) {
    // Borrowing the arguments by reference works because with_worker runs the lambda before it
    // returns.
    return with_error_text(manager.with_worker([&](const services::WorkerClient& worker) {
        return services::add_rss_subscription(worker, subscription);
    }));
}

std::expected<void, std::string> update_rss_subscription(const AuthManager& manager,
                                                         const services::RssSubscriptionChange& change) {
    return with_error_text(manager.with_worker([&](const services::WorkerClient& worker) {
        return services::update_rss_subscription(worker, change);
    }));
}

std::expected<void, std::string> remove_rss_subscription(const AuthManager& manager, std::int64_t id) {
    return with_error_text(manager.with_worker(
        [&](const services::WorkerClient& worker) { return services::remove_rss_subscription(worker, id); }));
}

}  // namespace quirevane::auth
