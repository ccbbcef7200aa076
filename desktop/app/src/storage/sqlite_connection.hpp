#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sql_value.hpp"

struct sqlite3;

namespace quirevane::storage {

// How every connection to the database file is opened.
struct ConnectionOptions {
    std::filesystem::path path;
    bool create_if_missing = true;
    bool foreign_keys = true;
    // Readers never wait for a writer and commits are short, so many threads can share the file
    // without running out the busy wait.
    bool write_ahead_log = true;
    std::chrono::milliseconds busy_timeout{5000};
};

// While it lives, the first time a statement run on this thread finds the database locked by
// another connection, `on_first_busy` is called once, before the statement's busy wait begins
// (a caller can say that it waits instead of saying so only when the wait has run out). Watches
// do not nest: an inner one stands in for the outer one while it lives.
class BusyWaitWatch {
public:
    explicit BusyWaitWatch(std::function<void()> on_first_busy);
    ~BusyWaitWatch();
    BusyWaitWatch(const BusyWaitWatch&) = delete;
    BusyWaitWatch& operator=(const BusyWaitWatch&) = delete;

    // Called by the connections' busy wait.
    void notice_busy();

private:
    std::function<void()> on_first_busy_;
    BusyWaitWatch* outer_;
};

// One open SQLite connection. Errors are the engine's own message text.
class SqliteConnection {
public:
    static std::expected<SqliteConnection, std::string> open(const ConnectionOptions& options);

    // Runs one statement with its values bound in order; gives the number of rows it changed.
    std::expected<std::int64_t, std::string> execute(std::string_view sql,
                                                     const std::vector<SqlValue>& values = {});
    // Runs one statement and gives every row it yields.
    std::expected<std::vector<SqlRow>, std::string> query(std::string_view sql,
                                                          const std::vector<SqlValue>& values = {});
    // Runs a text of several statements without bound values (schema scripts).
    std::expected<void, std::string> execute_script(const std::string& sql);

    // Runs `body` inside BEGIN IMMEDIATE ... COMMIT; rolls back when it fails.
    std::expected<void, std::string> in_transaction(
        const std::function<std::expected<void, std::string>(SqliteConnection&)>& body);

    // Whether the connection can serve a statement: no transaction left open, and it answers.
    bool is_usable();

private:
    struct Closer {
        void operator()(sqlite3* handle) const;
    };
    explicit SqliteConnection(sqlite3* handle) : handle_(handle) {}

    std::unique_ptr<sqlite3, Closer> handle_;
};

}  // namespace quirevane::storage
