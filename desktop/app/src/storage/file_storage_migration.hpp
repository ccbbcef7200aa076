#pragma once

#include <expected>
#include <string>

#include "storage/database.hpp"
#include "storage/storage_state.hpp"

namespace quirevane::storage {

// The body of the command migrate_file_storage_to_db: finds the file store's root while holding the
// store's lock, then copies its drafts into the database without it. Answers "File storage data
// migrated to database successfully", or the command's error text.
std::expected<std::string, std::string> migrate_file_storage_to_db(StorageManagerState& storage,
                                                                   const DatabaseManager& database);

}  // namespace quirevane::storage
