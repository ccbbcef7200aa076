/*
 * Checks the store of bodies that are handed out a single time, each only to the window it was
 * kept for. Asking from the wrong window must not use the body up, and forgetting one window must
 * leave the bodies of the others.
 */
#include "shell/one_time_bodies.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quirevane::shell {
namespace {

OneTimeBodies::Text text_of(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

TEST(OneTimeBodies, EachBodyIsGivenOnceToItsOwnWindowAndThenDropped) {
    OneTimeBodies bodies;
    const auto kept = text_of("{\"event\":\"tabs_received\"}");
    const std::string path = bodies.keep("main", kept);
    EXPECT_TRUE(path.starts_with(one_time_body_prefix)) << path;

    EXPECT_EQ(bodies.take("formula-renderer", path), std::nullopt) << "another window's body";
    auto taken = bodies.take("main", path);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->get(), kept.get()) << "the text is shared, not copied";
    EXPECT_EQ(bodies.take("main", path), std::nullopt) << "served twice";
    EXPECT_EQ(bodies.size(), 0u);
    // The prefix alone, without an address part, names no body.
    EXPECT_EQ(bodies.take("main", std::string(one_time_body_prefix)), std::nullopt);
}

TEST(OneTimeBodies, AddressesAreFreshAndAForgottenWindowsBodiesGo) {
    OneTimeBodies bodies;
    std::set<std::string> paths;
    for (int i = 0; i < 50; ++i) paths.insert(bodies.keep(i % 2 ? "main" : "formula-renderer", text_of("x")));
    // The set merges equal strings, so 50 entries mean that no path was given twice.
    EXPECT_EQ(paths.size(), 50u);
    // The address part after the prefix is a random UUID, not a counter a page could guess.
    for (const auto& path : paths) EXPECT_EQ(path.size(), one_time_body_prefix.size() + 36) << path;

    bodies.forget_window("main");
    EXPECT_EQ(bodies.size(), 25u);
    // Neither the forgotten bodies nor the 25 still kept for formula-renderer are available to
    // main.
    for (const auto& path : paths) EXPECT_FALSE(bodies.take("main", path));
}

}  // namespace
}  // namespace quirevane::shell
