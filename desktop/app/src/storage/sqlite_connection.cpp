/*
 * Wraps one SQLite connection: opening it, running statements and scripts, and grouping work in a
 * transaction. A statement is prepared, gets its values bound, is stepped to its end and is
 * finalized when its owner leaves scope; results are copied out first, so rows outlive it.
 * SQLite's messages become the error side of the returned value. When another connection holds a
 * lock, SQLite calls the busy handler, which sleeps within the timeout and notifies the innermost
 * watch on the current thread.
 */
#include "storage/sqlite_connection.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <thread>
#include <utility>

namespace quirevane::storage {

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// SQLite keeps only the message of the latest call on the handle, so it must be copied before the
// next call is made.
std::string error_text(sqlite3* handle) {
    return sqlite3_errmsg(handle);
}

// Compiles only the first statement in the text; anything after it is ignored, so several
// statements need execute_script.
std::expected<Statement, std::string> prepare(sqlite3* handle, std::string_view sql) {
    // SQLite takes the length as an int; a larger one could turn negative in the cast, which
    // SQLite reads as "up to the terminating zero".
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::unexpected("statement text too long");
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return std::unexpected(error_text(handle));
    }
    return Statement(raw);
}

int bind_one(sqlite3_stmt* statement, int index, const SqlValue& value) {
    struct Binder {
        sqlite3_stmt* statement;
        int index;
        int operator()(std::monostate) const { return sqlite3_bind_null(statement, index); }
        int operator()(std::int64_t number) const { return sqlite3_bind_int64(statement, index, number); }
        int operator()(double number) const { return sqlite3_bind_double(statement, index, number); }
        int operator()(const std::string& text) const {
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the value need not outlive the
            // call. The explicit length keeps zero bytes inside the text.
            return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        }
        int operator()(const Blob& bytes) const {
            return sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        }
    };
    return std::visit(Binder{statement, index}, value.value);
}

std::expected<void, std::string> bind_all(sqlite3* handle, sqlite3_stmt* statement,
                                          const std::vector<SqlValue>& values) {
    // Checked first because SQLite treats an unbound placeholder as NULL, and a forgotten value
    // would otherwise go unnoticed.
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(statement)) != values.size()) {
        return std::unexpected("statement expects " +
                               std::to_string(sqlite3_bind_parameter_count(statement)) + " values, " +
                               std::to_string(values.size()) + " given");
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers placeholders from 1, the vector from 0.
        if (bind_one(statement, static_cast<int>(i + 1), values[i]) != SQLITE_OK) {
            return std::unexpected(error_text(handle));
        }
    }
    return {};
}

SqlValue column_value(sqlite3_stmt* statement, int column) {
    // The type is asked for before the value is read, because a converting read may change what
    // SQLite reports.
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return SqlValue(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
        case SQLITE_FLOAT:
            return SqlValue(sqlite3_column_double(statement, column));
        case SQLITE_TEXT: {
            // The text is fetched before its length, so that the byte count belongs to the UTF-8
            // form.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return SqlValue(
                std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
        }
        case SQLITE_BLOB: {
            // An empty blob comes back as a null pointer with length 0, which makes an empty Blob.
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
            return SqlValue(Blob(bytes, bytes + sqlite3_column_bytes(statement, column)));
        }
        default:
            return SqlValue();
    }
}

// The innermost watch of this thread. SQLite calls the busy handler on the thread running the
// statement, so a watch hears nothing of waits on other threads.
thread_local BusyWaitWatch* current_busy_watch = nullptr;

// SQLite's own busy wait (that of sqlite3_busy_timeout: short sleeps growing to 100 ms until the
// timeout has passed), which also tells this thread's watch of the first busy answer.
int wait_while_busy(void* timeout, int calls_before) {
    // SQLite counts the earlier calls for the same lock, so 0 marks the start of a wait.
    if (calls_before == 0 && current_busy_watch != nullptr) current_busy_watch->notice_busy();
    static constexpr int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    // Each entry is the sum of the delays before it: totals[3] is 1 + 2 + 5 = 8.
    static constexpr int totals[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
    constexpr int steps = static_cast<int>(std::size(delays));
    // The pointer is not an address; open stores the number of milliseconds in it.
    const int timeout_ms = static_cast<int>(reinterpret_cast<std::intptr_t>(timeout));
    int delay = 0;
    int waited = 0;
    if (calls_before < steps) {
        delay = delays[calls_before];
        waited = totals[calls_before];
    } else {
        delay = delays[steps - 1];
        // Past the table each call adds 100 ms: with 12 earlier calls the sum is 228 + 100 * (12 -
        // 11) = 328.
        waited = totals[steps - 1] + delay * (calls_before - (steps - 1));
    }
    // The last sleep is shortened to fit. With a timeout of 250 and 228 already waited, 100
    // becomes 22; on the next call 328 is past the limit, and returning 0 makes SQLite give up
    // with a busy error. Only the planned sleeps are counted, not the time that really passed.
    if (waited + delay > timeout_ms) {
        delay = timeout_ms - waited;
        if (delay <= 0) return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return 1;
}

}  // namespace

// The previous watch is saved before this one takes its place, so watches can be nested. They must
// end in reverse order, on the thread that created them.
BusyWaitWatch::BusyWaitWatch(std::function<void()> on_first_busy)
    : on_first_busy_(std::move(on_first_busy)), outer_(current_busy_watch) {
    current_busy_watch = this;
}

BusyWaitWatch::~BusyWaitWatch() {
    current_busy_watch = outer_;
}

// The callback is taken out before it is called, so it runs at most once per watch, even if it
// leads back here. An outer watch is not told while an inner one is active.
void BusyWaitWatch::notice_busy() {
    if (auto told = std::exchange(on_first_busy_, nullptr)) told();
}

void SqliteConnection::Closer::operator()(sqlite3* handle) const {
    // Should a statement still be open, this variant puts off the real close until it is
    // finalized.
    sqlite3_close_v2(handle);
}

std::expected<SqliteConnection, std::string> SqliteConnection::open(const ConnectionOptions& options) {
    // NOMUTEX turns off SQLite's own locking of the connection, so only one thread at a time may
    // use it.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(options.path.string().c_str(), &raw, flags, nullptr);
    // Ownership is taken before the result is checked, because SQLite usually returns a handle
    // even on failure, and it has to be closed.
    SqliteConnection connection(raw);
    if (opened != SQLITE_OK) {
        // There is no handle when SQLite could not allocate one; the text then comes from the
        // result code.
        return std::unexpected(raw ? error_text(raw) : std::string(sqlite3_errstr(opened)));
    }
    sqlite3_extended_result_codes(raw, 1);
    // Installed before the first statement, so the ones below can already wait for a lock.
    sqlite3_busy_handler(raw, wait_while_busy,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(options.busy_timeout.count())));
    // This setting belongs to the connection and is not stored in the file, so it is made on each
    // open.
    if (options.foreign_keys) {
        if (auto done = connection.execute("PRAGMA foreign_keys = ON"); !done)
            return std::unexpected(done.error());
    }
    if (options.write_ahead_log) {
        if (auto done = connection.query("PRAGMA journal_mode = WAL"); !done)
            return std::unexpected(done.error());
    }
    // Reading the schema makes a file that is not a database fail here rather than later.
    if (auto schema = connection.query("SELECT count(*) FROM sqlite_master"); !schema) {
        return std::unexpected(schema.error());
    }
    return connection;
}

std::expected<std::int64_t, std::string> SqliteConnection::execute(std::string_view sql,
                                                                   const std::vector<SqlValue>& values) {
    auto statement = prepare(handle_.get(), sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = bind_all(handle_.get(), statement->get(), values); !bound) {
        return std::unexpected(bound.error());
    }
    int step;
    // Rows are dropped, but stepping must go on until the statement has finished.
    while ((step = sqlite3_step(statement->get())) == SQLITE_ROW) {
    }
    if (step != SQLITE_DONE) return std::unexpected(error_text(handle_.get()));
    // SQLite reports the count of the latest INSERT, UPDATE or DELETE on the connection. After
    // other statements, such as BEGIN or CREATE, the number is left over from earlier and means
    // nothing.
    return static_cast<std::int64_t>(sqlite3_changes64(handle_.get()));
}

std::expected<std::vector<SqlRow>, std::string> SqliteConnection::query(std::string_view sql,
                                                                        const std::vector<SqlValue>& values) {
    auto statement = prepare(handle_.get(), sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = bind_all(handle_.get(), statement->get(), values); !bound) {
        return std::unexpected(bound.error());
    }
    const int column_count = sqlite3_column_count(statement->get());
    // One list of names is shared by the rows of the result instead of being copied into each.
    auto names = std::make_shared<std::vector<std::string>>();
    for (int column = 0; column < column_count; ++column) {
        names->emplace_back(sqlite3_column_name(statement->get(), column));
    }
    std::vector<SqlRow> rows;
    int step;
    while ((step = sqlite3_step(statement->get())) == SQLITE_ROW) {
        std::vector<SqlValue> row;
        row.reserve(static_cast<std::size_t>(column_count));
        for (int column = 0; column < column_count; ++column)
            row.push_back(column_value(statement->get(), column));
        rows.emplace_back(names, std::move(row));
    }
    // Anything but a regular end discards the rows read so far; a result without rows is an empty
    // vector, not an error.
    if (step != SQLITE_DONE) return std::unexpected(error_text(handle_.get()));
    return rows;
}

// Stops at the first failing statement. Earlier ones keep their effect unless the caller has a
// transaction open to undo them.
std::expected<void, std::string> SqliteConnection::execute_script(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(handle_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : error_text(handle_.get());
        // SQLite allocated the message, so SQLite must free it, and only after it has been copied.
        sqlite3_free(message);
        return std::unexpected(std::move(text));
    }
    return {};
}

// Commits if the body succeeds and rolls back if it returns an error. Calls cannot be nested,
// since SQLite refuses a BEGIN inside an open transaction.
std::expected<void, std::string> SqliteConnection::in_transaction(
    const std::function<std::expected<void, std::string>(SqliteConnection&)>& body) {
    // IMMEDIATE takes the write lock at once, so the busy wait applies instead of a lock upgrade
    // that SQLite would refuse at once to avoid a deadlock.
    if (auto begun = execute("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
    auto outcome = body(*this);
    if (outcome) {
        // A failed COMMIT can leave the transaction open, so its error goes on to the rollback
        // below.
        if (auto committed = execute("COMMIT"); committed)
            return {};
        else
            outcome = std::unexpected(committed.error());
    }
    // Some errors make SQLite roll back on its own; autocommit is then on again and a ROLLBACK
    // would fail. Its result is ignored, so the caller sees the error that came first.
    if (!sqlite3_get_autocommit(handle_.get())) execute("ROLLBACK");
    return outcome;
}

bool SqliteConnection::is_usable() {
    // The tests run in this order so that SQLite is not called without a handle, as after a move.
    // A connection with a transaction still open counts as unusable, because later work would join
    // that transaction.
    return handle_ && sqlite3_get_autocommit(handle_.get()) && execute("SELECT 1").has_value();
}

}  // namespace quirevane::storage
