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
    auto pool =
        ConnectionPool::open({.path = folder.path() / "pool.db"},
                             {.max_connections = 2, .acquire_timeout = std::chrono::milliseconds(200)});
    ASSERT_TRUE(pool);
    auto first = (*pool)->acquire();
    auto second = (*pool)->acquire();
    ASSERT_TRUE(first && second);

    auto timed_out = (*pool)->acquire();
    ASSERT_FALSE(timed_out);
    EXPECT_THAT(timed_out.error(), HasSubstr("timed out"));

    bool served = false;
    std::thread waiter([&] { served = (*pool)->acquire().has_value(); });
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
