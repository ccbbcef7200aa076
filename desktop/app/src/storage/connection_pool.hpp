#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/sqlite_connection.hpp"

namespace quirevane::storage {

struct PoolSettings {
    std::size_t max_connections = 10;
    std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(600);
    std::chrono::milliseconds max_lifetime = std::chrono::seconds(1800);
    bool test_before_acquire = true;
};

class ConnectionPool;

// A connection borrowed from the pool; it goes back when the lease ends.
class PooledConnection {
public:
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&&) noexcept;
    ~PooledConnection();

    SqliteConnection& operator*() { return entry_->connection; }
    SqliteConnection* operator->() { return &entry_->connection; }

private:
    friend class ConnectionPool;
    struct Entry {
        SqliteConnection connection;
        std::chrono::steady_clock::time_point opened_at;
        std::chrono::steady_clock::time_point idle_since;
    };
    PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Entry> entry)
        : pool_(std::move(pool)), entry_(std::move(entry)) {}
    void give_back();

    std::shared_ptr<ConnectionPool> pool_;
    std::unique_ptr<Entry> entry_;
};

// A bounded pool of connections to one database file. Waiting callers are served in order of
// arrival; no connection is kept open below the first one's need (the fewest open is zero).
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
public:
    // Makes the first connection at once, so an unusable file fails here.
    static std::expected<std::shared_ptr<ConnectionPool>, std::string> open(ConnectionOptions options,
                                                                            PoolSettings settings = {});

    std::expected<PooledConnection, std::string> acquire();

    ConnectionPool(ConnectionOptions options, PoolSettings settings);

private:
    friend class PooledConnection;
    using Clock = std::chrono::steady_clock;
    using Entry = PooledConnection::Entry;

    std::expected<std::unique_ptr<Entry>, std::string> connect() const;
    void release(std::unique_ptr<Entry> entry);
    // Takes out idle connections past their idle time or lifetime; the caller closes them unlocked.
    std::vector<std::unique_ptr<Entry>> take_expired(Clock::time_point now);

    const ConnectionOptions options_;
    const PoolSettings settings_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Entry>> idle_;
    std::deque<std::uint64_t> waiting_;
    std::uint64_t next_ticket_ = 0;
    std::size_t open_count_ = 0;
};

}  // namespace quirevane::storage
