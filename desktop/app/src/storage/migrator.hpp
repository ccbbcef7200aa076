#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "storage/connection_pool.hpp"
#include "storage/sql_value.hpp"

namespace quirevane::storage {

// One forward-only schema step, embedded in the program.
struct Migration {
    std::int64_t version;
    std::string_view description;
    std::string_view sql;
};

// SHA-384 of the migration text's exact bytes; recorded with the migration and compared on every open.
Blob migration_checksum(std::string_view sql);

// Applies each embedded migration once per database, in ascending version, and records it in the
// bookkeeping table. Refuses to go on when a recorded migration is unfinished, is not embedded, or
// was recorded with another checksum. Errors are the migrator's own texts.
std::expected<void, std::string> apply_migrations(ConnectionPool& pool,
                                                  std::span<const Migration> migrations);

}  // namespace quirevane::storage
