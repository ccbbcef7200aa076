/*
 * Checks the pool at its limits: every connection taken, a connection returned in a bad state, and
 * a path that cannot be opened. Each test opens its own pool in a scratch folder, and connections
 * go back when their holder is destroyed or assigned over, so the scopes and the order of the
 * locals are part of what is tested.
 */
#include "storage/connection_pool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "scratch_folder.hpp"

namespace quirevane::storage {
namespace {

using test_support::ScratchFolder;
using ::testing::HasSubstr;

TEST(ConnectionPool, ACallerWaitsForAReleasedConnectionAndTimesOutWhenNoneComes) {
    ScratchFolder folder;
    const auto full_pool = [&](std::chrono::milliseconds acquire_timeout) {
        auto pool = ConnectionPool::open({.path = folder.path() / "pool.db"},
                                         {.max_connections = 2, .acquire_timeout = acquire_timeout});
        return std::move(pool.value());
    };
    {
        const auto pool = full_pool(std::chrono::milliseconds(200));
        auto first = pool->acquire();
        auto second = pool->acquire();
        ASSERT_TRUE(first && second);
        // Both allowed connections are held, so this call can only wait out its 200 ms and fail.
        auto timed_out = pool->acquire();
        ASSERT_FALSE(timed_out);
        EXPECT_THAT(timed_out.error(), HasSubstr("timed out"));
    }
    // The waiter's bound is far beyond the moment the connection comes back on a busy machine.
    const auto pool = full_pool(std::chrono::seconds(60));
    auto first = pool->acquire();
    auto second = pool->acquire();
    ASSERT_TRUE(first && second);
    bool served = false;
    // Writes `served` from the other thread; the join before the check makes reading it free of a
    // race.
    std::thread waiter([&] { served = pool->acquire().has_value(); });
    first = std::move(second);  // gives the first connection back
    waiter.join();
    EXPECT_TRUE(served);
}

TEST(ConnectionPool, AConnectionLeftInsideATransactionIsNotHandedOutAgain) {
    ScratchFolder folder;
    auto pool = ConnectionPool::open({.path = folder.path() / "pool.db"}, {.max_connections = 1});
    ASSERT_TRUE(pool);
    {
        auto connection = (*pool)->acquire();
        ASSERT_TRUE((*connection)->execute("BEGIN IMMEDIATE"));
    }
    // With a limit of one, the pool cannot answer from a second connection while keeping the
    // first, so the one left in a transaction has to be dealt with.
    auto next = (*pool)->acquire();
    ASSERT_TRUE(next);
    EXPECT_TRUE((*next)->execute("BEGIN IMMEDIATE")) << "the connection was still inside the old transaction";
}

TEST(ConnectionPool, AnUnusableFileFailsAtOpen) {
    ScratchFolder folder;
    auto pool = ConnectionPool::open({.path = folder.path()});  // a folder, not a file
    ASSERT_FALSE(pool);
    EXPECT_FALSE(pool.error().empty());
}

}  // namespace
}  // namespace quirevane::storage
