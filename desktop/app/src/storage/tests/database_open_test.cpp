/*
 * Checks what opening the database does on a first start, on a repeated start, over tables that
 * lack migration records, and over records that do not match the embedded migrations. Most tests
 * open the manager on a scratch file, change that file through a separate connection, open it
 * again and look at the outcome. The helpers read the schema and the schema_migrations rows
 * through the manager's own pool. Printed output is compared as well, so capturing has to begin
 * just before the call under test and end right after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "scoped_environment.hpp"
#include "scratch_folder.hpp"
#include "storage/database.hpp"
#include "storage/initial_schema.hpp"
#include "storage/tests/database_test_access.hpp"

namespace quirevane::storage {
namespace {

using test_support::ScopedEnvironment;
using test_support::ScratchFolder;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Gives the names of tables and indexes in sorted order, so that a test can compare the exact
// list. Names starting with "sqlite" are left out, since the engine makes its own tables and
// indexes under such names.
std::vector<std::string> schema_objects(ConnectionPool& pool) {
    auto connection = pool.acquire();
    auto rows = (*connection)
                    ->query(
                        "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE "
                        "'sqlite_%' ORDER BY name");
    std::vector<std::string> names;
    for (const auto& row : *rows) names.push_back(row.text("name"));
    return names;
}

std::vector<SqlRow> bookkeeping_rows(ConnectionPool& pool) {
    auto connection = pool.acquire();
    // Copies the rows out, so they stay valid after the connection has gone back at the end of the
    // function.
    return *(*connection)->query("SELECT * FROM schema_migrations");
}

// Runs statements on the database file outside any manager.
void run_script(const std::filesystem::path& database, const std::string& sql) {
    auto connection = SqliteConnection::open({.path = database});
    // A failed assertion leaves only this helper; the calling test goes on with its next
    // statement.
    ASSERT_TRUE(connection) << connection.error();
    ASSERT_TRUE(connection->execute_script(sql));
}

// Gives only the lines that end in a newline, without it: "a\nb\nc" yields "a" and "b", and the
// unfinished "c" is dropped.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Pins the exact text, because its checksum is stored in each migrated database and an edit, even
// to the line ends, would make existing files be refused.
TEST(InitialSchema, TextIsTheEmbeddedMigrationOfVersionOne) {
    const auto migrations = embedded_migrations();
    ASSERT_EQ(migrations.size(), 1u);
    EXPECT_EQ(migrations[0].version, 1);
    EXPECT_EQ(migrations[0].description, "initial");
    const auto sql = migrations[0].sql;
    EXPECT_EQ(sql.size(), 2156u);
    EXPECT_EQ(std::ranges::count(sql, '\n'), 51);
    EXPECT_EQ(std::ranges::count(sql, '\r'), 51);
    // The first newline directly follows a carriage return. The equal counts above would not show
    // this, since they say nothing about where the characters stand.
    EXPECT_EQ(sql.find("\n") - 1, sql.find("\r\n"));
    EXPECT_EQ(migration_checksum(sql).size(), 48u);
}

TEST(DatabaseOpen, FirstStartCreatesTheFileTheSchemaAndTheFileStoreRoot) {
    ScratchFolder home;
    // Set before the manager opens, so the data folder resolves to the scratch folder and not to
    // the user's own.
    ScopedEnvironment data_home("XDG_DATA_HOME", (home.path() / "data").string());
    const auto database_path = home.path() / "data" / "Mossfell" / "quirevane.db";

    ::testing::internal::CaptureStdout();
    auto manager = DatabaseManager::open();
    const auto printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(manager) << app_error_message(manager.error());

    EXPECT_TRUE(std::filesystem::is_regular_file(database_path));
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "data" / "Mossfell" / "temp_storage"));
    // Compares all printed lines in order, so one line more or less fails the test too.
    EXPECT_THAT(
        lines_of(printed),
        ElementsAre("🗄️ Connecting to database at: " + database_path.string(),
                    "🔗 Database URL: sqlite:" + database_path.string() + "?mode=rwc",
                    "🔄 Running database migrations...", "✅ Database migrations completed successfully"));
    // The order here is that of the query's ORDER BY, not the order of creation. The migration's
    // own table is part of the list.
    EXPECT_THAT(schema_objects(*DatabaseManagerTestAccess::pool(*manager)),
                ElementsAre("conversion_history", "drafts", "ebooks_library", "idx_drafts_type_created",
                            "idx_ebooks_created", "idx_ebooks_favorite", "idx_ebooks_format",
                            "idx_history_created", "idx_history_status", "schema_migrations"));

    const auto rows = bookkeeping_rows(*DatabaseManagerTestAccess::pool(*manager));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].integer("version"), 1);
    EXPECT_EQ(rows[0].text("description"), "initial");
    EXPECT_EQ(rows[0].integer("success"), 1);
    EXPECT_EQ(rows[0].blob("checksum"), migration_checksum(embedded_migrations()[0].sql));
    // The time taken varies and may round down to 0, so only a negative value is wrong.
    EXPECT_GE(rows[0].integer("execution_time"), 0);
    EXPECT_FALSE(rows[0].text("installed_on").empty());
}

TEST(DatabaseOpen, SecondStartAppliesNothingAgain) {
    ScratchFolder folder;
    const auto database_path = folder.path() / "quirevane.db";
    ASSERT_TRUE(DatabaseManager::open_at(database_path));
    // Plants a value that a real run would hardly record. If the second start applied or recorded
    // the migration again, 12345 would be replaced or a second row would appear.
    run_script(database_path, "UPDATE schema_migrations SET execution_time = 12345");

    ::testing::internal::CaptureStdout();
    auto again = DatabaseManager::open_at(database_path);
    const auto printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(again);
    // The same four lines appear although nothing is applied, so they do not show whether a
    // migration ran.
    EXPECT_EQ(lines_of(printed).size(), 4u);
    const auto rows = bookkeeping_rows(*DatabaseManagerTestAccess::pool(*again));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].integer("execution_time"), 12345);
}

TEST(DatabaseOpen, TablesWithoutBookkeepingAreMigratedAndRecorded) {
    ScratchFolder folder;
    const auto database_path = folder.path() / "quirevane.db";
    // Builds the tables straight from the migration's text, without the records the manager would
    // add, and stores one draft to show whether existing data survives.
    run_script(database_path, std::string(embedded_migrations()[0].sql) +
                                  "INSERT INTO drafts VALUES ('d', 't', 'tabs', 'manual', 1, '[]');");

    auto manager = DatabaseManager::open_at(database_path);
    ASSERT_TRUE(manager) << app_error_message(manager.error());
    EXPECT_EQ(bookkeeping_rows(*DatabaseManagerTestAccess::pool(*manager)).size(), 1u);
    auto connection = DatabaseManagerTestAccess::pool(*manager)->acquire();
    EXPECT_EQ((*connection)->query("SELECT id FROM drafts")->size(), 1u);
}

// Each case starts from a properly migrated file, spoils its records in one way and expects the
// next open to fail. The table covers a checksum that differs, a version that is not embedded and
// a row marked as not successful.
TEST(DatabaseOpen, RefusesBookkeepingThatDoesNotMatchTheEmbeddedMigrations) {
    struct Case {
        const char* name;
        const char* change;
    };
    const Case cases[] = {
        {"changed checksum", "UPDATE schema_migrations SET checksum = x'00'"},
        {"version not embedded",
         "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
         "VALUES (2, 'later', 1, x'00', 1)"},
        {"unfinished migration", "UPDATE schema_migrations SET success = 0"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScratchFolder folder;
        const auto database_path = folder.path() / "quirevane.db";
        ASSERT_TRUE(DatabaseManager::open_at(database_path));
        // Dropping the table in the same script leaves a trace to look for: if the refused start
        // had run the schema anyway, `drafts` would be back.
        run_script(database_path, std::string(test.change) + "; DROP TABLE drafts;");

        auto refused = DatabaseManager::open_at(database_path);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, infrastructure::AppErrorKind::Internal);
        EXPECT_THAT(refused.error().detail, StartsWith("Migration failed: "));
        // Nothing was run: the dropped table stays dropped.
        auto connection = SqliteConnection::open({.path = database_path});
        // Asked through a plain connection, because the refused open gives no manager to ask.
        EXPECT_TRUE(connection->query("SELECT name FROM sqlite_master WHERE name = 'drafts'")->empty());
    }
}

TEST(DatabaseOpen, MigrationRecordedFromTextWithOtherLineEndsIsRefused) {
    ScratchFolder folder;
    const auto database_path = folder.path() / "quirevane.db";
    std::string unix_text(embedded_migrations()[0].sql);
    // Turns each CRLF into a bare LF. The SQL means the same, but its bytes differ, and so does
    // the checksum.
    std::erase(unix_text, '\r');
    const Migration other_line_ends[] = {{1, "initial", unix_text}};
    {
        // Applies the altered text through the real migration code, so the stored record is
        // complete and differs in its checksum alone. The scope closes this pool before the
        // manager opens the file.
        auto pool = ConnectionPool::open({.path = database_path});
        ASSERT_TRUE(pool);
        ASSERT_TRUE(apply_migrations(**pool, other_line_ends));
    }
    auto refused = DatabaseManager::open_at(database_path);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().detail, StartsWith("Migration failed: "));
}

TEST(DatabaseOpen, FailuresBeforeMigrationCarryTheirStep) {
    ScratchFolder folder;
    // A plain file takes the name of the parent folder, so creating the directory fails before any
    // connection is tried.
    write_file(folder.path() / "Mossfell", "a plain file where the folder should be");
    ::testing::internal::CaptureStdout();
    auto blocked = DatabaseManager::open_at(folder.path() / "Mossfell" / "quirevane.db");
    // Empty output shows that the folder step comes before the first progress line is printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(blocked);
    EXPECT_THAT(blocked.error().detail, StartsWith("Cannot create database directory: "));

    // 4096 bytes of "x" lack the header that SQLite expects. The failure has to come up while
    // connecting, so the message names the connection and not the migration.
    write_file(folder.path() / "quirevane.db", std::string(4096, 'x'));
    ::testing::internal::CaptureStderr();
    auto not_a_database = DatabaseManager::open_at(folder.path() / "quirevane.db");
    const auto errors = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(not_a_database);
    EXPECT_THAT(not_a_database.error().detail, StartsWith("Database connection failed: "));
    EXPECT_THAT(errors, StartsWith("❌ Database connection error details: "));
    EXPECT_THAT(errors, HasSubstr("not a database"));
}

// SQLite keeps foreign key enforcement per connection, so it has to be switched on for each one,
// while the write-ahead log mode is stored in the file. Checking a single connection would not
// show that the others were set up too.
TEST(DatabaseOpen, EveryPooledConnectionEnforcesForeignKeysAndUsesTheWriteAheadLog) {
    ScratchFolder folder;
    auto manager = DatabaseManager::open_at(folder.path() / "quirevane.db");
    ASSERT_TRUE(manager);
    // Hold several connections at once so that fresh ones are opened, not just the first reused.
    std::vector<PooledConnection> held;
    // Earlier connections stay in `held`, so the pool cannot hand the same one out twice.
    for (int i = 0; i < 3; ++i)
        held.push_back(std::move(*DatabaseManagerTestAccess::pool(*manager)->acquire()));
    for (auto& connection : held) {
        EXPECT_EQ(connection->query("PRAGMA foreign_keys")->front().integer("foreign_keys"), 1);
        EXPECT_EQ(connection->query("PRAGMA journal_mode")->front().text("journal_mode"), "wal");
    }
}

}  // namespace
}  // namespace quirevane::storage
