/*
 * Checks the store that hands a converted document from one step to the next under an id. The
 * tests put records in, then take them by exact id, race several threads for one record, or drop
 * it and look at the disk. The store is reached through free functions, so its records are shared
 * by the whole process, and each case uses a fresh random id to stay apart from the others.
 */
#include "pdf/pending_conversions.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "common/uuid.hpp"
#include "scratch_folder.hpp"

namespace quirevane::pdf {
namespace {

TEST(PendingConversions, TakenExactlyOnceAndByExactId) {
    const std::string id = quirevane::common::random_uuid();
    store_pending_conversion({id, "/work/a", "markdown \u00e9\n", "Title", std::nullopt}, true);
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // This miss must also leave the record in place, since the take by the exact id below still
    // expects it.
    EXPECT_FALSE(take_pending_conversion(upper)) << "letter case makes another key";

    auto taken = take_pending_conversion(id);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->markdown, "markdown \u00e9\n");
    EXPECT_EQ(taken->title, "Title");
    EXPECT_FALSE(taken->author);
    EXPECT_EQ(taken->work_dir, std::filesystem::path("/work/a"));
    EXPECT_FALSE(take_pending_conversion(id)) << "a second take finds nothing";
}

TEST(PendingConversions, OfTwoConcurrentTakesOneWins) {
    for (int round = 0; round < 50; ++round) {
        const std::string id = quirevane::common::random_uuid();
        store_pending_conversion({id, "/w", "m", "t", std::string("author")}, true);
        // Atomic because the threads may increment it at the same time; a plain int would be a
        // data race.
        std::atomic<int> winners = 0;
        std::vector<std::thread> takers;
        for (int i = 0; i < 4; ++i)
            takers.emplace_back([&] {
                if (take_pending_conversion(id)) ++winners;
            });
        // The threads hold references to the id and the counter, so all must finish before the
        // count is read and the round's locals go away.
        for (auto& taker : takers) taker.join();
        EXPECT_EQ(winners.load(), 1);
    }
}

// A conversion that no step 2 will take is dropped with its work folder, unless work folders are
// kept; a record that is still pending keeps its own.
TEST(PendingConversions, ARecordDroppedWithoutStepTwoTakesItsWorkFolderAlong) {
    namespace fs = std::filesystem;
    struct Drop {
        std::string name;
        // Drops the record stored under `id`; gives the folder of a record still pending, if any.
        std::function<std::optional<fs::path>(const std::string& id, const fs::path& root, bool keep)> drop;
    };
    const std::vector<Drop> drops = {
        {"replaced by a record stored under its id",
         [](const std::string& id, const fs::path& root, bool keep) -> std::optional<fs::path> {
             // The newer folder is filled before the store call, so the test can tell that
             // dropping the old record left it alone.
             test_support::write_file(root / "newer" / "content.md", "# Newer");
             store_pending_conversion({id, root / "newer", "m", "t", std::nullopt}, keep);
             return root / "newer";
         }},
        {"left when the program closes",
         [](const std::string&, const fs::path&, bool keep) -> std::optional<fs::path> {
             drop_pending_conversions(keep);
             return std::nullopt;
         }},
    };
    for (const auto& drop : drops) {
        // Two ways to drop times two settings gives four runs, each with its own root and id.
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(drop.name + (keep ? ", work folders kept" : ""));
            const test_support::ScratchFolder root("quirevane-pending");
            const std::string id = quirevane::common::random_uuid();
            const fs::path work_dir = root.path() / "Paper_20261215_231500";
            test_support::write_file(work_dir / "images" / "img-0.png", "png");
            store_pending_conversion({id, work_dir, "m", "Paper", std::nullopt}, keep);

            const auto still_pending = drop.drop(id, root.path(), keep);
            // With keep false the folder must be gone; with keep true it must still be there.
            EXPECT_EQ(fs::exists(work_dir), keep);
            const auto taken = take_pending_conversion(id);
            // An assert, not an expect, because the code below dereferences the taken record.
            // After a replacement the newer record is found; after the closing drop both sides are
            // empty.
            ASSERT_EQ(taken.has_value(), still_pending.has_value());
            if (still_pending) {
                EXPECT_EQ(taken->work_dir, *still_pending);
                EXPECT_TRUE(fs::exists(*still_pending / "content.md"));
            }
        }
    }
}

}  // namespace
}  // namespace quirevane::pdf
