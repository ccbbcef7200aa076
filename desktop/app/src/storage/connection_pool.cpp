/*
 * Lends out database connections and takes them back for reuse. A caller of acquire queues with a
 * ticket, gets an idle connection or a slot to open a new one, and holds it in a PooledConnection
 * whose destructor calls release. One mutex guards the idle list, the queue and open_count_, which
 * counts idle and lent connections and those being opened. Opening, testing and closing happen
 * outside the mutex so that slow file work does not hold up other callers.
 */
#include "storage/connection_pool.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace quirevane::storage {

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
    if (this != &other) {
        give_back();
        pool_ = std::move(other.pool_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

PooledConnection::~PooledConnection() {
    give_back();
}

// Does nothing for a moved-from lease, whose pointers are null. The pool pointer is dropped last
// because this lease may be what keeps the pool alive.
void PooledConnection::give_back() {
    if (pool_ && entry_) pool_->release(std::move(entry_));
    pool_.reset();
}

ConnectionPool::ConnectionPool(ConnectionOptions options, PoolSettings settings)
    : options_(std::move(options)), settings_(settings) {}

std::expected<std::shared_ptr<ConnectionPool>, std::string> ConnectionPool::open(ConnectionOptions options,
                                                                                 PoolSettings settings) {
    auto pool = std::make_shared<ConnectionPool>(std::move(options), settings);
    auto first = pool->connect();
    if (!first) return std::unexpected(first.error());
    pool->open_count_ = 1;
    pool->idle_.push_back(std::move(*first));
    return pool;
}

std::expected<std::unique_ptr<ConnectionPool::Entry>, std::string> ConnectionPool::connect() const {
    auto connection = SqliteConnection::open(options_);
    if (!connection) return std::unexpected(connection.error());
    const auto now = Clock::now();
    return std::make_unique<Entry>(Entry{std::move(*connection), now, now});
}

// The caller must hold the mutex. With the default settings an entry idle for 600 s goes, and so
// does one opened 1800 s ago, however recently it was used.
std::vector<std::unique_ptr<ConnectionPool::Entry>> ConnectionPool::take_expired(Clock::time_point now) {
    std::vector<std::unique_ptr<Entry>> expired;
    auto is_expired = [&](const std::unique_ptr<Entry>& entry) {
        return now - entry->idle_since >= settings_.idle_timeout ||
               now - entry->opened_at >= settings_.max_lifetime;
    };
    for (auto& entry : idle_) {
        if (is_expired(entry)) expired.push_back(std::move(entry));
    }
    // The entries moved out above left null pointers behind.
    std::erase(idle_, nullptr);
    open_count_ -= expired.size();
    return expired;
}

std::expected<PooledConnection, std::string> ConnectionPool::acquire() {
    const auto deadline = Clock::now() + settings_.acquire_timeout;
    std::unique_lock lock(mutex_);
    const auto ticket = next_ticket_++;
    waiting_.push_back(ticket);
    for (;;) {
        // A notify wakes all waiters, but only the ticket at the front may go on, which keeps the
        // order of arrival.
        const bool my_turn = changed_.wait_until(lock, deadline, [&] {
            return waiting_.front() == ticket && (!idle_.empty() || open_count_ < settings_.max_connections);
        });
        if (!my_turn) {
            // The abandoned ticket may be the front one; left in place it would block everyone
            // behind it.
            std::erase(waiting_, ticket);
            changed_.notify_all();
            return std::unexpected(fmt::format("timed out after {} ms waiting for a database connection",
                                               settings_.acquire_timeout.count()));
        }
        // Expired idle connections free their slots, so after this either one is idle or one may be opened.
        auto expired = take_expired(Clock::now());
        std::unique_ptr<Entry> entry;
        if (!idle_.empty()) {
            // Taking the most recently returned connection lets surplus ones reach their idle
            // time.
            entry = std::move(idle_.back());
            idle_.pop_back();
        } else {
            // The slot is reserved before unlocking: with 9 of 10 open, the next caller sees 10
            // and waits.
            ++open_count_;
        }
        waiting_.pop_front();
        changed_.notify_all();
        lock.unlock();
        expired.clear();

        if (!entry) {
            auto made = connect();
            if (made) return PooledConnection(shared_from_this(), std::move(*made));
            lock.lock();
            --open_count_;
            changed_.notify_all();
            return std::unexpected(made.error());
        }
        if (!settings_.test_before_acquire || entry->connection.is_usable()) {
            return PooledConnection(shared_from_this(), std::move(entry));
        }
        // A broken connection is closed and the caller keeps its place at the head of the queue.
        entry.reset();
        // The slot is free again, and the next round waits against the same deadline.
        lock.lock();
        --open_count_;
        waiting_.push_front(ticket);
    }
}

void ConnectionPool::release(std::unique_ptr<Entry> entry) {
    const auto now = Clock::now();
    std::unique_lock lock(mutex_);
    if (now - entry->opened_at >= settings_.max_lifetime) {
        --open_count_;
        changed_.notify_all();
        lock.unlock();
        return;  // the entry closes here, outside the lock
    }
    entry->idle_since = now;
    idle_.push_back(std::move(entry));
    changed_.notify_all();
}

}  // namespace quirevane::storage
