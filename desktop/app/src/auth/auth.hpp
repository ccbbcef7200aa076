#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "infrastructure/app_error.hpp"
#include "services/worker_client.hpp"

namespace quirevane::auth {

// The answer of every online account command while no online service is configured.
inline constexpr std::string_view kNoOnlineService =
    "No online service is configured (set it in config.toml)";

// The signed-in session. Nothing fills the slot yet; the PDF requests send its token when one is
// held.
struct Session {
    std::optional<std::string> bearer_token;
};

// The managed state of the online service: the service client and the session slot, each behind
// its own read-write lock. Copies share both, so a copy is a new reference to the same state.
class AuthManager {
public:
    // Start-up's constructor: a service client with a 30 s time-out per request, the configured
    // base address and the installation id; fails only when the HTTP client cannot be built.
    static std::expected<AuthManager, infrastructure::AppError> create();

    explicit AuthManager(services::WorkerClient worker);

    // Runs `operation` with shared access to the service client, held until it returns. Nothing
    // takes exclusive access, so service requests never wait for each other.
    template <class Operation>
    auto with_worker(Operation&& operation) const {
        std::shared_lock lock(worker_->lock);
        return std::forward<Operation>(operation)(std::as_const(worker_->client));
    }

    // False while the configured service address is a placeholder (a host under "example" or
    // "invalid", as in the generated config.toml): nothing is then sent to the service.
    bool names_online_service() const;

    // A copy of the session's bearer token, or nothing when no session or no token is held.
    std::optional<std::string> get_session_token() const;

    // Tells the service that a conversion of this kind took place. Never fails towards the
    // caller: a request that cannot be sent is logged at warn, any reply is read and dropped.
    // Nothing is sent while no online service is configured.
    void report_analytics_event(std::string_view event_type) const;

private:
    struct GuardedWorker {
        explicit GuardedWorker(services::WorkerClient worker) : client(std::move(worker)) {}
        mutable std::shared_mutex lock;
        services::WorkerClient client;
    };
    struct GuardedSession {
        mutable std::shared_mutex lock;
        std::optional<Session> session;
    };

    std::shared_ptr<GuardedWorker> worker_;
    std::shared_ptr<GuardedSession> session_;
};

// Runs report_analytics_event in a detached task of the run time; the caller goes on at once and
// never learns the outcome. The task holds its own reference to the manager's state.
void spawn_analytics_event(const AuthManager& manager, std::string event_type);

}  // namespace quirevane::auth
