/*
 * Opens the application's database and makes it ready for use: the folder is made, a connection
 * pool is opened on the file, the migrations are applied, and only then is a DatabaseManager
 * handed out. open picks the standard place and adds the file store's folder, while open_at does
 * the database work for a given path. The first failing step ends the sequence with an error.
 */
#include "storage/database.hpp"

#include <fmt/core.h>

#include <system_error>

#include "infrastructure/platform.hpp"
#include "storage/connection_pool.hpp"
#include "storage/data_folders.hpp"
#include "storage/initial_schema.hpp"
#include "storage/storage_support.hpp"

namespace quirevane::storage {

std::expected<DatabaseManager, AppError> DatabaseManager::open() {
    auto base = storage_base_folder();
    if (!base) return std::unexpected(internal_error("Cannot determine any suitable directory for database"));

    auto manager = open_at(*base / "quirevane.db");
    if (!manager) return manager;

    // Made only after the database has opened; if this fails, the opened manager is dropped and
    // the caller gets the error.
    auto root = file_store_root();
    if (!root) return std::unexpected(root.error());
    std::error_code error;
    std::filesystem::create_directories(*root, error);
    if (error) return std::unexpected(internal_error("Cannot create temp directory: " + error.message()));
    return manager;
}

std::expected<DatabaseManager, AppError> DatabaseManager::open_at(
    const std::filesystem::path& database_path) {
    // A bare file name such as "a.db" has no parent folder, so there is nothing to create.
    if (database_path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(database_path.parent_path(), error);
        if (error)
            return std::unexpected(internal_error("Cannot create database directory: " + error.message()));
    }

    const auto path_text = infrastructure::platform::path_to_utf8(database_path);
    // This text is only printed. The pool opens from the options below, so another mode here would
    // not change how the file is opened.
    const auto connection_string = fmt::format("sqlite:{}?mode=rwc", path_text);
    fmt::print("🗄️ Connecting to database at: {}\n", path_text);
    fmt::print("🔗 Database URL: {}\n", connection_string);
    std::fflush(stdout);

    // The connection string above is what "mode=rwc" asks for: read and write, create when missing.
    auto pool = ConnectionPool::open(ConnectionOptions{.path = database_path, .create_if_missing = true});
    if (!pool) {
        fmt::print(stderr, "❌ Database connection error details: {}\n", pool.error());
        return std::unexpected(internal_error("Database connection failed: " + pool.error()));
    }

    fmt::print("🔄 Running database migrations...\n");
    std::fflush(stdout);
    if (auto migrated = apply_migrations(**pool, embedded_migrations()); !migrated) {
        return std::unexpected(internal_error("Migration failed: " + migrated.error()));
    }
    fmt::print("✅ Database migrations completed successfully\n");
    std::fflush(stdout);
    // For /d/quirevane.db the folder passed along is /d/unrecorded-books; it is not created here.
    return DatabaseManager(std::move(*pool), database_path.parent_path() / "unrecorded-books");
}

}  // namespace quirevane::storage
