/*
 * Checks the store for uploaded invocation texts: each gets its own address below upload_path and
 * can be taken once by the window that uploaded it. A refused take must leave the text in place,
 * and forgetting a window removes only that window's texts.
 */
#include "shell/uploads.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quirevane::shell {
namespace {

Uploads::Text text_of(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

TEST(Uploads, EachTextIsGivenOnceToItsOwnWindowAndThenDropped) {
    Uploads uploads;
    const auto kept = text_of(R"({"command":"convert_tabs_to_epub","args":{}})");
    const std::string address = uploads.keep("main", kept);
    EXPECT_TRUE(address.starts_with(std::string(upload_path) + "/")) << address;

    EXPECT_EQ(uploads.take("formula-renderer", address), std::nullopt) << "another window's upload";
    auto taken = uploads.take("main", address);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->get(), kept.get()) << "the text is shared, not copied";
    EXPECT_EQ(uploads.take("main", address), std::nullopt) << "given out twice";
    EXPECT_EQ(uploads.size(), 0u);
    // The upload path with a bare slash is the start of every address but names no text itself.
    EXPECT_EQ(uploads.take("main", std::string(upload_path) + "/"), std::nullopt);
}

TEST(Uploads, AddressesAreFreshAndAForgottenWindowsUploadsGo) {
    Uploads uploads;
    std::set<std::string> addresses;
    for (int i = 0; i < 50; ++i)
        addresses.insert(uploads.keep(i % 2 ? "main" : "formula-renderer", text_of("x")));
    EXPECT_EQ(addresses.size(), 50u);
    // The part after the upload path is a random UUID, not a counter a page could guess.
    for (const auto& address : addresses) EXPECT_EQ(address.size(), upload_path.size() + 1 + 36) << address;

    uploads.forget_window("main");
    // The loop gave main the 25 odd turns, so the 25 texts of formula-renderer remain.
    EXPECT_EQ(uploads.size(), 25u);
    // For main it makes no difference whether an address was forgotten or belongs to another
    // window.
    for (const auto& address : addresses) EXPECT_FALSE(uploads.take("main", address));
}

}  // namespace
}  // namespace quirevane::shell
