/*
 * Checks the store that keeps a text under a fresh address for one window until it is taken. A
 * take by another window yields nothing and leaves the entry in place, a successful take removes
 * it, and forgetting a window drops what it still had.
 */
#include "shell/kept_texts.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quirevane::shell {
namespace {

KeptTexts::Text text_of(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

TEST(KeptTexts, EachTextIsGivenOnceToItsOwnWindowAndThenDropped) {
    KeptTexts uploads(upload_path);
    const auto kept = text_of(R"({"command":"convert_tabs_to_epub","args":{}})");
    const std::string address = uploads.keep("main", kept);
    EXPECT_TRUE(address.starts_with(std::string(upload_path) + "/")) << address;

    EXPECT_EQ(uploads.take("formula-renderer", address), std::nullopt) << "another window's upload";
    auto taken = uploads.take("main", address);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->get(), kept.get()) << "the text is shared, not copied";
    EXPECT_EQ(uploads.take("main", address), std::nullopt) << "given out twice";
    EXPECT_EQ(uploads.size(), 0u);
    // The bare path with nothing after the slash names no text.
    EXPECT_EQ(uploads.take("main", std::string(upload_path) + "/"), std::nullopt);
}

TEST(KeptTexts, AddressesAreFreshAndAForgottenWindowsTextsGo) {
    KeptTexts replies(reply_path);
    std::set<std::string> addresses;
    // Odd i goes to main and even i to formula-renderer, 25 each; that is the count left once main
    // is forgotten.
    for (int i = 0; i < 50; ++i)
        addresses.insert(replies.keep(i % 2 ? "main" : "formula-renderer", text_of("x")));
    EXPECT_EQ(addresses.size(), 50u);
    // The part after the store's path is a random UUID, not a counter a page could guess.
    for (const auto& address : addresses) EXPECT_EQ(address.size(), reply_path.size() + 1 + 36) << address;

    replies.forget_window("main");
    EXPECT_EQ(replies.size(), 25u);
    // Half of the addresses are gone and the others belong to formula-renderer, so main gets none.
    for (const auto& address : addresses) EXPECT_FALSE(replies.take("main", address));
}

}  // namespace
}  // namespace quirevane::shell
