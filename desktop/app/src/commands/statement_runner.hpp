#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "infrastructure/app_error.hpp"
#include "storage/database.hpp"
#include "storage/sql_value.hpp"

// The commands' own statements, each run on one connection borrowed from the database's pool.
namespace quirevane::commands {

// Every row of one query; a pool or engine failure is Internal "Database query failed: {}".
std::expected<std::vector<storage::SqlRow>, infrastructure::AppError> query_rows(
    const storage::DatabaseManager& database, std::string_view sql,
    const std::vector<storage::SqlValue>& values = {});

// One changing statement and the number of rows it changed; a failure is Internal "{failure}{text}",
// `failure` being the step's words such as "Database update failed: ".
std::expected<std::int64_t, infrastructure::AppError> execute_statement(
    const storage::DatabaseManager& database, std::string_view failure, std::string_view sql,
    const std::vector<storage::SqlValue>& values);

// Times and sizes are stored signed and handed on as unsigned numbers of the same bits.
inline std::optional<std::uint64_t> as_unsigned(std::optional<std::int64_t> number) {
    if (!number) return std::nullopt;
    return static_cast<std::uint64_t>(*number);
}

}  // namespace quirevane::commands
