/*
 * Each call borrows a connection from the pool, runs its one statement and hands back the rows or
 * the changed-row count. Having no connection and having the statement refused both end in the
 * same Internal error, told apart only by the text after the caller's opening words.
 */
#include "commands/statement_runner.hpp"

#include <string>

namespace quirevane::commands {

namespace {

infrastructure::AppError internal(std::string_view failure, const std::string& text) {
    return {infrastructure::AppErrorKind::Internal, std::string(failure) + text};
}

}  // namespace

std::expected<std::vector<storage::SqlRow>, infrastructure::AppError> query_rows(
    const storage::DatabaseManager& database, std::string_view sql,
    const std::vector<storage::SqlValue>& values) {
    constexpr std::string_view failure = "Database query failed: ";
    auto connection = database.pool()->acquire();
    if (!connection) return std::unexpected(internal(failure, connection.error()));
    auto rows = (*connection)->query(sql, values);
    if (!rows) return std::unexpected(internal(failure, rows.error()));
    // The rows are moved out, since `rows` ends with this call and a large result would otherwise
    // be copied.
    return std::move(*rows);
}

std::expected<std::int64_t, infrastructure::AppError> execute_statement(
    const storage::DatabaseManager& database, std::string_view failure, std::string_view sql,
    const std::vector<storage::SqlValue>& values) {
    auto connection = database.pool()->acquire();
    if (!connection) return std::unexpected(internal(failure, connection.error()));
    auto changed = (*connection)->execute(sql, values);
    if (!changed) return std::unexpected(internal(failure, changed.error()));
    return *changed;
}

}  // namespace quirevane::commands
