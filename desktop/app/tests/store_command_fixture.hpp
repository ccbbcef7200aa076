/*
 * Lets tests call commands by name through a dispatcher and look behind them at the database and
 * the files. SetUp opens the database, places both stores in the dispatcher's states and registers
 * the commands. The helpers for invoking, SQL and breaking the lock go through those states, so
 * they work only after SetUp; a derived fixture with its own SetUp must call this one. Files
 * written by write_file bypass the store and its lock.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/draft_commands.hpp"
#include "commands/history_commands.hpp"
#include "commands/library_commands.hpp"
#include "commands/project_commands.hpp"
#include "invocation_text.hpp"
#include "storage/database.hpp"
#include "storage/storage_state.hpp"
#include "storage/tests/database_test_access.hpp"
#include "temporary_home.hpp"

namespace quirevane::command_tests {

// A temporary home with a migrated database and the file store at the program's own place, and a
// dispatcher holding the library, history, draft and project commands.
class StoreCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();  // the database's progress lines
        auto database = storage::DatabaseManager::open_at(mossfell / "quirevane.db");
        ::testing::internal::GetCapturedStdout();
        // A fatal failure in SetUp keeps the test body from running, so no test meets an empty
        // database pointer.
        ASSERT_TRUE(database) << database.error().detail;
        std::filesystem::create_directories(store_root);
        dispatcher.states.database_manager = std::make_shared<storage::DatabaseManager>(std::move(*database));
        dispatcher.states.storage_manager =
            std::make_shared<storage::StorageManagerState>(storage::StorageManager(store_root));
        commands::register_library_commands(dispatcher.commands);
        commands::register_history_commands(dispatcher.commands);
        commands::register_draft_commands(dispatcher.commands);
        commands::register_project_commands(dispatcher.commands);
    }

    CommandOutcome invoke(std::string_view name, const nlohmann::json& arguments = nlohmann::json::object()) {
        return testing::invoke_command(dispatcher, name, arguments);
    }

    // The success value parsed, or a failed expectation with the error text.
    nlohmann::json invoke_value(std::string_view name,
                                const nlohmann::json& arguments = nlohmann::json::object()) {
        auto outcome = invoke(name, arguments);
        // The streamed text is evaluated only when the check fails, so error() is not read from a
        // success.
        EXPECT_TRUE(outcome) << name << ": " << outcome.error();
        // After a failure the caller gets a null JSON value, whose size is 0.
        return outcome ? nlohmann::json::parse(*outcome) : nlohmann::json();
    }

    // One statement of the test's own on the database.
    void sql(std::string_view statement, const std::vector<storage::SqlValue>& values = {}) {
        auto connection =
            storage::DatabaseManagerTestAccess::pool(*dispatcher.states.database_manager)->acquire();
        // A fatal check leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(connection);
        auto done = (*connection)->execute(statement, values);
        ASSERT_TRUE(done) << done.error();
    }

    std::vector<storage::SqlRow> rows(std::string_view query,
                                      const std::vector<storage::SqlValue>& values = {}) {
        auto connection =
            storage::DatabaseManagerTestAccess::pool(*dispatcher.states.database_manager)->acquire();
        auto found = (*connection)->query(query, values);
        EXPECT_TRUE(found) << found.error();
        // A failed query is recorded and yields no rows, so callers should check the count before
        // indexing.
        return found ? std::move(*found) : std::vector<storage::SqlRow>{};
    }

    // Marks the store's lock broken the way a failing holder does.
    void break_store_lock() {
        try {
            // The exception unwinds past the guard while it holds the lock, and that is what marks
            // the lock as broken for later callers.
            auto guard = dispatcher.states.storage_manager->lock();
            throw std::runtime_error("a store operation failed");
        } catch (const std::runtime_error&) {
        }
    }

    static void write_file(const std::filesystem::path& path, std::string_view text) {
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps the bytes as given, and an existing file is replaced.
        std::ofstream(path, std::ios::binary) << text;
    }

    // The paths below derive from home, so it comes first. Members are destroyed in reverse order,
    // so the dispatcher goes before the runtime it points to and before the home.
    test_support::TemporaryHome home;
    std::filesystem::path mossfell = home.data_dir() / "Mossfell";
    std::filesystem::path store_root = mossfell / "temp_storage";
    infrastructure::Runtime runtime{1};
    Dispatcher dispatcher{{}, {}, &runtime};
};

}  // namespace quirevane::command_tests
