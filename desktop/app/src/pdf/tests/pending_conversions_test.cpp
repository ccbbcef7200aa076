#include "pdf/pending_conversions.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "uuid.hpp"

namespace quirevane::pdf {
namespace {

TEST(PendingConversions, TakenExactlyOnceAndByExactId) {
    const std::string id = converter_core::random_uuid();
    store_pending_conversion({id, "/work/a", "markdown \u00e9\n", "Title", std::nullopt});
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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
        const std::string id = converter_core::random_uuid();
        store_pending_conversion({id, "/w", "m", "t", std::string("author")});
        std::atomic<int> winners = 0;
        std::vector<std::thread> takers;
        for (int i = 0; i < 4; ++i)
            takers.emplace_back([&] {
                if (take_pending_conversion(id)) ++winners;
            });
        for (auto& taker : takers) taker.join();
        EXPECT_EQ(winners.load(), 1);
    }
}

}  // namespace
}  // namespace quirevane::pdf
