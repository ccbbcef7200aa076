/*
 * Puts the database under load from many threads at once and expects no call to fail. One shared
 * draft is stored first; each worker then repeats a round of adding a history row, reading the
 * draft, marking the row as successful and adding a book that refers to it. Errors are gathered in
 * one list under a mutex, and the row counts at the end show that no write was lost.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.hpp"
#include "storage/database.hpp"
#include "storage/tests/database_test_access.hpp"
#include "storage/tests/quiet_database.hpp"

namespace quirevane::storage {
namespace {

using test_support::ScratchFolder;

// More threads than pooled connections, each mixing writes and reads on the same tables.
TEST(DatabaseConcurrency, ManyReadersAndWritersThroughThePoolAllSucceed) {
    ScratchFolder folder;
    auto database = testing::open_quietly(folder.path() / "quirevane.db");
    ASSERT_TRUE(database);
    {
        // The inner scope gives this connection back before the workers start, so they have the
        // whole pool to compete for.
        auto connection = DatabaseManagerTestAccess::pool(*database)->acquire();
        ASSERT_TRUE(
            (*connection)->execute("INSERT INTO drafts VALUES ('shared', 't', 'urls', 'manual', 1, '[]')"));
    }

    constexpr int threads = 24;
    constexpr int rounds = 25;
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    // Called from the workers, so the shared list is changed only under the lock.
    auto record = [&](const AppError& error) {
        std::scoped_lock lock(failures_mutex);
        failures.push_back(app_error_message(error));
    };

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs; the
        // rest is shared by reference and outlives the threads, which are joined below.
        workers.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                const auto title = "Book " + std::to_string(t) + "/" + std::to_string(round);
                auto history = database->add_conversion_history(title, "urls", "shared", std::nullopt,
                                                                std::nullopt, "processing", std::nullopt);
                if (!history) {
                    record(history.error());
                    // The later steps need the id of the history row, so the round ends here.
                    continue;
                }
                if (auto read = database->get_draft_urls("shared"); !read) record(read.error());
                if (auto done = database->update_conversion_history(*history, "/b.epub", "b.epub", "success",
                                                                    std::nullopt);
                    !done) {
                    record(done.error());
                }
                if (auto book = database->add_ebook(title, "urls", "/b.epub", "b.epub", *history); !book) {
                    record(book.error());
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();

    // The list is read without the lock because the workers have been joined. The message is built
    // only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
    auto connection = DatabaseManagerTestAccess::pool(*database)->acquire();
    // 24 threads times 25 rounds make 600 books, and as many successful history rows below.
    EXPECT_EQ((*connection)->query("SELECT count(*) AS n FROM ebooks_library")->front().integer("n"),
              threads * rounds);
    EXPECT_EQ((*connection)
                  ->query("SELECT count(*) AS n FROM conversion_history WHERE status = 'success'")
                  ->front()
                  .integer("n"),
              threads * rounds);
}

}  // namespace
}  // namespace quirevane::storage
