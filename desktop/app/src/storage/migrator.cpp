/*
 * Brings a database up to the embedded schema in three stages on one connection: it creates the
 * bookkeeping table, then checks the records and runs the missing scripts inside one transaction,
 * and finally stores the measured times. The checks for unfinished and unknown versions come
 * before the first script. Since scripts and their records share the transaction, a failure undoes
 * the whole run, not just the last script. Migration scripts must therefore not begin or commit a
 * transaction themselves.
 */
#include "storage/migrator.hpp"

#include <fmt/core.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace quirevane::storage {

namespace {

// Run on every call, so it must tolerate an existing table. The insert further down omits
// installed_on and leaves it to the default.
constexpr std::string_view create_bookkeeping_sql =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    " version BIGINT PRIMARY KEY,"
    " description TEXT NOT NULL,"
    " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    " success BOOLEAN NOT NULL,"
    " checksum BLOB NOT NULL,"
    " execution_time BIGINT NOT NULL)";

// Carries a migration's timing out of the transaction to the update that follows the commit.
struct AppliedMigration {
    std::int64_t version;
    // Covers the script alone, not the checks or the bookkeeping insert.
    std::int64_t nanoseconds;
};

// Checks the records against the embedded list and runs the missing migrations. Runs inside one
// write transaction, so two programs opening the same new database cannot both apply a migration.
std::expected<std::vector<AppliedMigration>, std::string> check_and_apply(
    SqliteConnection& connection, std::span<const Migration> migrations) {
    // The insert below writes success = 1 only, so a 0 was not put there by this function. It
    // stops the run before anything else is compared.
    auto unfinished =
        connection.query("SELECT version FROM schema_migrations WHERE success = 0 ORDER BY version LIMIT 1");
    if (!unfinished) return std::unexpected(unfinished.error());
    if (!unfinished->empty()) {
        return std::unexpected(fmt::format("migration {} was left unfinished; repair the database",
                                           unfinished->front().integer("version")));
    }

    auto recorded_rows = connection.query("SELECT version, checksum FROM schema_migrations ORDER BY version");
    if (!recorded_rows) return std::unexpected(recorded_rows.error());
    std::map<std::int64_t, Blob> recorded;
    for (const auto& row : *recorded_rows) recorded.emplace(row.integer("version"), row.blob("checksum"));

    // Guards against a database that is ahead of the program: with versions 1 and 2 recorded but
    // only 1 embedded, version 2 is reported and nothing runs.
    for (const auto& [version, checksum] : recorded) {
        const bool embedded = std::ranges::any_of(
            migrations, [&](const Migration& migration) { return migration.version == version; });
        if (!embedded) {
            return std::unexpected(
                fmt::format("migration {} was applied before but is not embedded in this program", version));
        }
    }

    // Sorting needs a copy because the span is read-only; the copied entries still view the
    // embedded texts.
    std::vector<Migration> ordered(migrations.begin(), migrations.end());
    std::ranges::sort(ordered, {}, &Migration::version);
    std::vector<AppliedMigration> applied;
    // Each version is looked up on its own, not against the highest recorded one: with 1 and 3
    // recorded and 1, 2 and 3 embedded, version 2 is run.
    for (const auto& migration : ordered) {
        const auto checksum = migration_checksum(migration.sql);
        if (auto found = recorded.find(migration.version); found != recorded.end()) {
            if (found->second != checksum) {
                return std::unexpected(fmt::format(
                    "migration {} was applied before but has been changed since", migration.version));
            }
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        // The copy supplies the terminating zero that SQLite's script call needs and a string_view
        // does not promise. A script may hold many statements, which is why execute is not used
        // here.
        if (auto ran = connection.execute_script(std::string(migration.sql)); !ran) {
            return std::unexpected(fmt::format("migration {} failed: {}", migration.version, ran.error()));
        }
        const auto nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                .count();
        // Written in the same transaction as the script, so a script's effects and its record are
        // kept or lost together.
        auto recorded_now = connection.execute(
            "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
            "VALUES (?, ?, ?, ?, ?)",
            {migration.version, migration.description, std::int64_t{1}, checksum, std::int64_t{-1}});
        if (!recorded_now) return std::unexpected(recorded_now.error());
        applied.push_back({migration.version, nanoseconds});
    }
    return applied;
}

}  // namespace

Blob migration_checksum(std::string_view sql) {
    // The buffer has room for the longest digest OpenSSL offers and is then cut to the length
    // reported, 48 bytes for SHA-384.
    Blob digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(sql.data(), sql.size(), digest.data(), &length, EVP_sha384(), nullptr);
    digest.resize(length);
    return digest;
}

std::expected<void, std::string> apply_migrations(ConnectionPool& pool,
                                                  std::span<const Migration> migrations) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    // Runs before the transaction and commits by itself, so the empty table remains even if the
    // migrations fail.
    if (auto created = (*connection)->execute(create_bookkeeping_sql); !created) {
        return std::unexpected(created.error());
    }

    // Declared outside the lambda because the transaction body can return only success or an
    // error.
    std::vector<AppliedMigration> applied;
    auto outcome =
        (*connection)->in_transaction([&](SqliteConnection& inside) -> std::expected<void, std::string> {
            auto done = check_and_apply(inside, migrations);
            if (!done) return std::unexpected(done.error());
            applied = std::move(*done);
            return {};
        });
    if (!outcome) return outcome;

    // The row is written with -1 first and given the measured time once the migration is committed.
    for (const auto& [version, nanoseconds] : applied) {
        // An error here does not undo the schema: the next run finds the version recorded and
        // skips it, and its execution_time stays at -1.
        auto timed = (*connection)
                         ->execute("UPDATE schema_migrations SET execution_time = ? WHERE version = ?",
                                   {nanoseconds, version});
        if (!timed) return std::unexpected(timed.error());
    }
    return {};
}

}  // namespace quirevane::storage
