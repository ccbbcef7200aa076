/*
 * Owns the two pieces of state behind the online service, a client and a session slot, and reaches
 * each through its own lock. The HTTP client is built first, and a manager exists only when that
 * worked. Analytics events go out through the guarded client, either directly or from a task that
 * holds a copy of the manager.
 */
#include "auth/auth.hpp"

#include <chrono>
#include <utility>

#include "common/placeholder_host.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/runtime.hpp"

namespace quirevane::auth {

namespace {

constexpr std::chrono::seconds kServiceTimeout{30};

}  // namespace

std::expected<AuthManager, infrastructure::AppError> AuthManager::create() {
    auto http = services::build_http_client(kServiceTimeout);
    if (!http) return std::unexpected(std::move(http.error()));
    return AuthManager(services::make_worker_client(std::move(*http)));
}

AuthManager::AuthManager(services::WorkerClient worker)
    : worker_(std::make_shared<GuardedWorker>(std::move(worker))),
      session_(std::make_shared<GuardedSession>()) {}

bool AuthManager::names_online_service() const {
    return with_worker([](const services::WorkerClient& worker) {
        return !quirevane::common::names_placeholder_host(worker.base_address);
    });
}

std::optional<std::string> AuthManager::get_session_token() const {
    // Held until the return value is built, so the token is copied whole before the slot can
    // change.
    std::shared_lock lock(session_->lock);
    if (!session_->session) return std::nullopt;
    return session_->session->bearer_token;
}

void AuthManager::report_analytics_event(std::string_view event_type) const {
    with_worker([&](const services::WorkerClient& worker) {
        // Tests the client in hand instead of calling names_online_service, which would lock the
        // same shared_mutex a second time on this thread; that is undefined behaviour.
        if (quirevane::common::names_placeholder_host(worker.base_address)) return;
        const nlohmann::json body = {{"device_id", worker.device_id_value()}, {"event_type", event_type}};
        // Whatever the service answers is dropped unread: only a request that got no reply counts.
        if (auto reply = worker.send(worker.json_request("POST", "/api/analytics/event", body)); !reply) {
            infrastructure::log_target("quirevane::auth::auth")
                ->warn("Failed to report analytics event '{}': {}", event_type, reply.error());
        }
    });
}

void spawn_analytics_event(const AuthManager& manager, std::string event_type) {
    // Both captures are values, because the caller's manager and text may be gone when the task
    // runs.
    infrastructure::runtime().spawn_blocking(
        [manager, event_type = std::move(event_type)] { manager.report_analytics_event(event_type); });
}

}  // namespace quirevane::auth
