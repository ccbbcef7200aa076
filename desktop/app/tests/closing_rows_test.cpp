// A written book's closing rows while another program holds the database's write lock past the
// busy wait of one statement: waited out within the retry window, else said in the answer, logged
// and made at the next start.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/conversion_steps.hpp"
#include "epub_start.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "records/command_results.hpp"
#include "scratch_folder.hpp"
#include "startup/crash_cleanup.hpp"
#include "storage/database.hpp"
#include "storage/sqlite_connection.hpp"
#include "storage/tests/database_test_access.hpp"
#include "storage/tests/quiet_database.hpp"
#include "wait_until.hpp"

namespace quirevane::command_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commands::WrittenBook;
using test_support::CapturedRecord;
using test_support::LogCapture;

// A second connection to the database file that holds its write lock from construction to release().
class WriteLockHolder {
public:
    explicit WriteLockHolder(const fs::path& database_path) {
        auto opened = storage::SqliteConnection::open({.path = database_path, .create_if_missing = false});
        EXPECT_TRUE(opened) << opened.error();
        if (!opened) return;
        connection_.emplace(std::move(*opened));
        auto locked = connection_->execute("BEGIN EXCLUSIVE");
        EXPECT_TRUE(locked) << locked.error();
    }
    void release() {
        if (connection_) {
            EXPECT_TRUE(connection_->execute("COMMIT"));
        }
        connection_.reset();
    }

private:
    std::optional<storage::SqliteConnection> connection_;
};

class ClosingRows : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = storage::testing::open_quietly(database_path);
        ASSERT_TRUE(opened) << app_error_message(opened.error());
        database.emplace(std::move(*opened));
        test_support::write_file(book_path, test_support::epub_start());
        auto id = commands::open_history_row(*database, conversion);
        ASSERT_TRUE(id);
        history_id = *id;
    }

    nlohmann::json history_row() {
        const auto found = rows("SELECT status, file_path, filename FROM conversion_history WHERE id = ?");
        if (found.size() != 1) return nullptr;
        return {{"status", found[0].text("status")},
                {"file_path", found[0].optional_text("file_path").value_or("<null>")},
                {"filename", found[0].optional_text("filename").value_or("<null>")}};
    }
    std::vector<std::string> library_paths() {
        std::vector<std::string> paths;
        for (const auto& row : rows("SELECT file_path FROM ebooks_library WHERE conversion_history_id = ?"))
            paths.push_back(row.text("file_path"));
        return paths;
    }
    nlohmann::json success_row() const {
        return {{"status", "success"}, {"file_path", book_path.string()}, {"filename", "Book.epub"}};
    }
    fs::path note() const { return data_folder / "unrecorded-books" / (history_id + ".json"); }

    static bool logged(const LogCapture& log, std::string_view part) {
        for (const CapturedRecord& record : log.records())
            if (record.message.find(part) != std::string::npos) return true;
        return false;
    }

    test_support::ScratchFolder folder;
    fs::path data_folder = folder.path() / "Mossfell";
    fs::path database_path = data_folder / "quirevane.db";
    fs::path book_path = folder.path() / "Books" / "Book.epub";
    commands::RecordedConversion conversion{"Book", "tabs", std::nullopt};
    WrittenBook book{book_path.string(), "Book.epub", std::string(records::tabs_converted_message),
                     std::nullopt};
    std::optional<storage::DatabaseManager> database;
    std::string history_id;

private:
    std::vector<storage::SqlRow> rows(const std::string& sql) {
        auto connection = storage::DatabaseManagerTestAccess::pool(*database)->acquire();
        auto found = (*connection)->query(sql, {history_id});
        EXPECT_TRUE(found) << found.error();
        return found.value_or(std::vector<storage::SqlRow>{});
    }
};

TEST_F(ClosingRows, ALockReleasedWithinTheRetryWindowIsWaitedOutAndTheBookReachesTheLibrary) {
    WriteLockHolder holder(database_path);
    LogCapture log(infrastructure::log_target("quirevane"));
    std::atomic<int> waits_told{0};
    auto recording = std::async(std::launch::async, [&] {
        return commands::record_written_book(*database, conversion, history_id, book, {.window = 10min},
                                             [&] { ++waits_told; });
    });
    // The first try has run out its busy wait: the book is kept for the next start while it waits,
    // and the wait is told once.
    ASSERT_TRUE(test_support::wait_until([&] { return logged(log, "trying again"); }, 120s));
    EXPECT_TRUE(fs::exists(note()));
    EXPECT_EQ(waits_told, 1);
    holder.release();
    const auto recorded = recording.get();

    EXPECT_TRUE(recorded) << recorded.error();
    EXPECT_EQ(history_row(), success_row());
    EXPECT_EQ(library_paths(), std::vector<std::string>{book_path.string()});
    EXPECT_FALSE(fs::exists(note()));
    EXPECT_TRUE(logged(log, "The library row of the book " + book_path.string() +
                                " could not be made (try 1), trying again: Internal Error: Database insert "
                                "failed: database is locked"));
    EXPECT_EQ(waits_told, 1);
    const auto answer = nlohmann::json::parse(*commands::conversion_answer(book, recorded));
    EXPECT_EQ(answer.at("message"), "Tabs converted successfully");
}

// The book is kept before the first try, and the wait is told at the database's first busy answer,
// while that try still waits: a lock released then lets the first try itself make the rows.
TEST_F(ClosingRows, TheBookIsKeptBeforeTheFirstTryAndTheWaitIsToldAtTheFirstBusyAnswer) {
    WriteLockHolder holder(database_path);
    LogCapture log(infrastructure::log_target("quirevane"));
    int waits_told = 0;
    bool kept_when_told = false;
    const auto recorded =
        commands::record_written_book(*database, conversion, history_id, book, {.window = 10min}, [&] {
            ++waits_told;
            kept_when_told = fs::exists(note());
            holder.release();
        });

    EXPECT_TRUE(recorded) << recorded.error();
    EXPECT_EQ(waits_told, 1);
    EXPECT_TRUE(kept_when_told);
    EXPECT_FALSE(logged(log, "could not be made")) << "the first try made the rows";
    EXPECT_EQ(history_row(), success_row());
    EXPECT_EQ(library_paths(), std::vector<std::string>{book_path.string()});
    EXPECT_FALSE(fs::exists(note()));
}

TEST_F(ClosingRows, ALockHeldPastTheWindowIsSaidInTheAnswerLoggedAndTheNextStartRecordsTheBook) {
    WriteLockHolder holder(database_path);
    LogCapture log(infrastructure::log_target("quirevane"));
    const auto recorded =
        commands::record_written_book(*database, conversion, history_id, book, {.window = 0ms});
    holder.release();

    const std::string unrecorded = "The book was written to " + book_path.string() +
                                   " but could not be added to the library: Internal Error: Database insert "
                                   "failed: database is locked; it is added when Quirevane starts next";
    ASSERT_FALSE(recorded);
    EXPECT_EQ(recorded.error(), unrecorded);
    const auto answer = nlohmann::json::parse(*commands::conversion_answer(book, recorded));
    EXPECT_EQ(answer.at("success"), true);
    EXPECT_EQ(answer.at("message"), "Tabs converted successfully. " + unrecorded);
    EXPECT_EQ(answer.at("file_path"), book_path.string());
    EXPECT_EQ(answer.at("filename"), "Book.epub");
    // The history row waits for the library row, so that the next start still makes both.
    EXPECT_TRUE(
        logged(log, "The book " + book_path.string() +
                        " was written, but its library row could not be made: Internal Error: Database"));
    EXPECT_EQ(history_row()["status"], "processing");
    EXPECT_TRUE(library_paths().empty());
    EXPECT_TRUE(fs::exists(note()));

    // The next start records the book instead of calling its conversion interrupted.
    clean_up_after_earlier_runs(*database, {}, folder.path() / "temp", true, book_path.parent_path());
    EXPECT_EQ(history_row(), success_row());
    EXPECT_EQ(library_paths(), std::vector<std::string>{book_path.string()});
    EXPECT_FALSE(fs::exists(note()));
}

// A child process that is killed when the test ends, however it ends.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    // Kills it and tells whether it was still running until then.
    bool kill() {
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_;
};

// A program killed while it waits for the database to make the closing rows leaves the book to the
// next start, which records it instead of calling its conversion interrupted: killed once its note
// exists, or at the database's first busy answer, in the first moment of the wait.
TEST_F(ClosingRows, AProgramKilledWhileItWaitsForTheDatabaseLeavesTheBookToTheNextStart) {
    enum class KilledWhen { TheNoteExists, TheDatabaseFirstAnswersBusy };
    for (const KilledWhen when : {KilledWhen::TheNoteExists, KilledWhen::TheDatabaseFirstAnswersBusy}) {
        SCOPED_TRACE(static_cast<int>(when));
        if (when == KilledWhen::TheDatabaseFirstAnswersBusy) {
            auto id = commands::open_history_row(*database, conversion);
            ASSERT_TRUE(id);
            history_id = *id;
        }
        int opened_pipe[2];
        int go_pipe[2];
        int busy_pipe[2];
        ASSERT_EQ(::pipe(opened_pipe), 0);
        ASSERT_EQ(::pipe(go_pipe), 0);
        ASSERT_EQ(::pipe(busy_pipe), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The program: its own connections, opened before the other program takes the lock.
            auto own = storage::testing::open_quietly(database_path);
            char byte = 'o';
            if (::write(opened_pipe[1], &byte, 1) != 1 || ::read(go_pipe[0], &byte, 1) != 1 || !own)
                std::_Exit(1);
            (void)commands::record_written_book(*own, conversion, history_id, book, {.window = 10min},
                                                [&] { (void)!::write(busy_pipe[1], "b", 1); });
            std::_Exit(0);
        }
        ChildProcess program(pid);
        char byte = 0;
        ASSERT_EQ(::read(opened_pipe[0], &byte, 1), 1);
        WriteLockHolder holder(database_path);
        ASSERT_EQ(::write(go_pipe[1], "g", 1), 1);
        if (when == KilledWhen::TheNoteExists) {
            ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(note()); }, 120s));
        } else {
            ASSERT_EQ(::read(busy_pipe[0], &byte, 1), 1);
        }
        EXPECT_TRUE(program.kill()) << "the program ended before it was killed";
        holder.release();
        for (int end : {opened_pipe[0], opened_pipe[1], go_pipe[0], go_pipe[1], busy_pipe[0], busy_pipe[1]})
            ::close(end);

        clean_up_after_earlier_runs(*database, {}, folder.path() / "temp", true, book_path.parent_path());
        EXPECT_EQ(history_row(), success_row());
        EXPECT_EQ(library_paths(), std::vector<std::string>{book_path.string()});
        EXPECT_FALSE(fs::exists(note()));
    }
}

}  // namespace
}  // namespace quirevane::command_tests
