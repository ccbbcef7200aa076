#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/app_error.hpp"
#include "records/command_results.hpp"
#include "storage/database.hpp"

// The statements of the library commands on the ebooks_library table. Failures are Internal with
// the step's words ("Database query failed: {}", "Database update failed: {}", "Database delete
// failed: {}") or NotFound "Ebook {} not found" when no row has the id.
namespace quirevane::commands {

using infrastructure::AppError;

// Every book, newest created_at first; a limit is written into the statement as it is (SQLite
// reads a negative LIMIT as none).
std::expected<std::vector<records::EbookRecord>, AppError> list_ebooks(
    const storage::DatabaseManager& database, std::optional<std::int64_t> limit);

// Books whose title, file name or notes contain the query, compared after lower-casing; "%" and
// "_" of the query keep their pattern meaning. Newest first.
std::expected<std::vector<records::EbookRecord>, AppError> search_ebooks(
    const storage::DatabaseManager& database, const std::string& query);

std::expected<void, AppError> update_ebook_tags(const storage::DatabaseManager& database,
                                                const std::string& ebook_id,
                                                const std::vector<std::string>& tags);
// No notes clears the column.
std::expected<void, AppError> update_ebook_notes(const storage::DatabaseManager& database,
                                                 const std::string& ebook_id,
                                                 const std::optional<std::string>& notes);
// Sets last_accessed to the current Unix time in seconds.
std::expected<void, AppError> update_ebook_last_accessed(const storage::DatabaseManager& database,
                                                         const std::string& ebook_id);
std::expected<void, AppError> update_ebook_favorite(const storage::DatabaseManager& database,
                                                    const std::string& ebook_id, bool is_favorite);

// Removes the row and, when asked, the file the row names (never a path from elsewhere). A file
// that cannot be removed is logged and leaves the deletion a success.
std::expected<void, AppError> delete_ebook(const storage::DatabaseManager& database,
                                           const std::string& ebook_id, bool delete_file);

}  // namespace quirevane::commands
