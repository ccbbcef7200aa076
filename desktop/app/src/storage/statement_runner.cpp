/*
 * Runs one SQL statement on a connection borrowed from the pool and turns a failure of either
 * step, the borrowing or the statement, into an Internal error that starts with fixed words and
 * ends with the failing step's own text. The borrowed connection sits in a local, so it is held
 * until the function returns.
 */
#include "storage/statement_runner.hpp"

#include <string>

#include "storage/storage_support.hpp"

namespace quirevane::storage {

std::expected<std::vector<SqlRow>, infrastructure::AppError> run_query(ConnectionPool& pool,
                                                                       std::string_view sql,
                                                                       const std::vector<SqlValue>& values) {
    constexpr std::string_view failure = "Database query failed: ";
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(internal_error(std::string(failure) + connection.error()));
    auto rows = (*connection)->query(sql, values);
    if (!rows) return std::unexpected(internal_error(std::string(failure) + rows.error()));
    // Moves the rows out of the local result, so a large answer is not copied on its way to the
    // caller.
    return std::move(*rows);
}

std::expected<std::int64_t, infrastructure::AppError> run_change(ConnectionPool& pool,
                                                                 std::string_view failure,
                                                                 std::string_view sql,
                                                                 const std::vector<SqlValue>& values) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(internal_error(std::string(failure) + connection.error()));
    auto changed = (*connection)->execute(sql, values);
    if (!changed) return std::unexpected(internal_error(std::string(failure) + changed.error()));
    return *changed;
}

}  // namespace quirevane::storage
