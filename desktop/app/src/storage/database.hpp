#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "infrastructure/app_error.hpp"
#include "records/projects.hpp"
#include "storage/connection_pool.hpp"

namespace quirevane::storage {

using infrastructure::AppError;

// The program's SQLite database: one pool of connections to quirevane.db, migrated to the
// current schema. Every operation is a blocking call that borrows one connection for its
// statement; run them from blocking tasks of the run time. Copies share the one pool.
class DatabaseManager {
public:
    // Start-up step 4: finds the file's place, makes its folder, opens the pool (creating the file),
    // applies the migration and makes sure the file store's root exists. Prints the four progress
    // lines. Errors are Internal with the texts the caller shows after "Failed to initialize
    // database manager: ".
    static std::expected<DatabaseManager, AppError> open();

    // The part of open() that works on a given database file: folder, pool, migration.
    static std::expected<DatabaseManager, AppError> open_at(const std::filesystem::path& database_path);

    // For statements of the commands' own; schema and foreign-key enforcement are in place.
    const std::shared_ptr<ConnectionPool>& pool() const { return pool_; }

    // Removes one draft. History rows that name it lose the reference in the same transaction, so
    // a converted draft can be deleted. NotFound "Draft {} not found" when no row has the id.
    std::expected<void, AppError> delete_draft(const std::string& draft_id) const;
    std::expected<records::DraftTabsRecord, AppError> get_draft_tabs(const std::string& draft_id) const;
    std::expected<records::DraftUrlsRecord, AppError> get_draft_urls(const std::string& draft_id) const;

    // Adds a library row (no tags, not a favourite, size from the file when it can be read) and
    // gives its new id.
    std::expected<std::string, AppError> add_ebook(
        const std::string& title, const std::string& original_format, const std::string& file_path,
        const std::string& filename, const std::optional<std::string>& conversion_history_id) const;

    // Adds a history row and gives its new id; "success" and "failed" also set completed_at.
    std::expected<std::string, AppError> add_conversion_history(
        const std::string& title, const std::string& conversion_type,
        const std::optional<std::string>& source_draft_id, const std::optional<std::string>& file_path,
        const std::optional<std::string>& filename, const std::string& status,
        const std::optional<std::string>& error_message) const;

    // Rewrites the row's path, file name, status and error (absent values store NULL).
    // NotFound "Conversion history {} not found" when no row has the id.
    std::expected<void, AppError> update_conversion_history(
        const std::string& id, const std::optional<std::string>& file_path,
        const std::optional<std::string>& filename, const std::string& status,
        const std::optional<std::string>& error_message) const;

    // Closes every row still "processing" as "failed" with `error_message`: at start-up no conversion
    // runs, so such rows belong to a run that ended before its conversion did. Gives how many rows.
    std::expected<std::size_t, AppError> fail_interrupted_conversions(const std::string& error_message) const;

    // Copies every readable draft of the file store under `file_store_root` into the drafts table,
    // each under a new id and the current time. The files stay in place.
    std::expected<void, AppError> migrate_from_file_storage(
        const std::filesystem::path& file_store_root) const;

private:
    explicit DatabaseManager(std::shared_ptr<ConnectionPool> pool) : pool_(std::move(pool)) {}

    std::shared_ptr<ConnectionPool> pool_;
};

}  // namespace quirevane::storage
