#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "infrastructure/app_error.hpp"
#include "storage/connection_pool.hpp"
#include "storage/sql_value.hpp"

// The table files' statements, each run on one connection borrowed from the pool for its duration.
namespace quirevane::storage {

// Every row of one query; a pool or engine failure is Internal "Database query failed: {}".
std::expected<std::vector<SqlRow>, infrastructure::AppError> run_query(
    ConnectionPool& pool, std::string_view sql, const std::vector<SqlValue>& values = {});

// Every row of one query read into a record by `from_row`; failures as for run_query.
template <class Record, class FromRow>
std::expected<std::vector<Record>, infrastructure::AppError> query_records(
    ConnectionPool& pool, std::string_view sql, const std::vector<SqlValue>& values, FromRow from_row) {
    auto rows = run_query(pool, sql, values);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<Record> records;
    records.reserve(rows->size());
    for (const auto& row : *rows) records.push_back(from_row(row));
    return records;
}

// One changing statement and the number of rows it changed; a failure is Internal "{failure}{text}",
// `failure` being the step's words such as "Database update failed: ".
std::expected<std::int64_t, infrastructure::AppError> run_change(ConnectionPool& pool,
                                                                 std::string_view failure,
                                                                 std::string_view sql,
                                                                 const std::vector<SqlValue>& values);

}  // namespace quirevane::storage
