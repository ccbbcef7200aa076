/*
 * Checks the text forms that travel between a page and the shell. A posted invocation is a decimal
 * number, a line feed and the text; a reply is a JSON object with that number and either a value,
 * an error or an address to fetch the reply from.
 */
#include "shell/page_messages.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quirevane::shell {
namespace {

TEST(PageMessages, APostedInvocationGivesItsNumberAndItsText) {
    struct Case {
        std::string message;
        std::optional<std::uint64_t> id;  // none: refused
        std::string text;
    };
    // Only the first line feed separates, so the text may be empty or hold more of them.
    // 18446744073709551615 is the largest unsigned 64-bit number; one more overflows and is
    // refused, as are a missing number, a sign, a leading space and a trailing letter.
    const Case cases[] = {
        {"7\n{\"command\":\"health_check\"}", 7, "{\"command\":\"health_check\"}"},
        {"18446744073709551615\n{}", 18446744073709551615u, "{}"},
        {"3\n{\"upload\":\"/.quirevane/upload/x\"}", 3, "{\"upload\":\"/.quirevane/upload/x\"}"},
        {"12\n", 12, ""},
        {"5\n{\"a\":\"line\nbreak\"}", 5, "{\"a\":\"line\nbreak\"}"},
        {"{\"command\":\"health_check\"}", std::nullopt, ""},
        {"\n{}", std::nullopt, ""},
        {"-1\n{}", std::nullopt, ""},
        {"1x\n{}", std::nullopt, ""},
        {" 1\n{}", std::nullopt, ""},
        {"18446744073709551616\n{}", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto posted = read_posted_invocation(c.message);
        ASSERT_EQ(posted.has_value(), c.id.has_value()) << c.message;
        if (!posted) continue;
        EXPECT_EQ(posted->id, *c.id) << c.message;
        EXPECT_EQ(posted->text, c.text) << c.message;
    }
}

// The page parses each reply as JSON and reads the key that holds its outcome.
TEST(PageMessages, RepliesAreJsonThatCarryTheValueOrTheErrorText) {
    struct Case {
        std::expected<std::string, std::string> result;
        std::string message;
    };
    const Case cases[] = {
        {std::string(R"({"success":true,"file_path":"/b\u00e9.epub"})"),
         R"({"reply":4,"value":{"success":true,"file_path":"/b\u00e9.epub"}})"},
        {std::string("null"), R"({"reply":4,"value":null})"},
        {std::string("\"a\xff"
                     "b\""),
         "{\"reply\":4,\"value\":\"a\xef\xbf\xbd"
         "b\"}"},
        {std::unexpected(std::string("Failed to convert URLs: \"x\"\n")),
         R"({"reply":4,"error":"Failed to convert URLs: \"x\"\n"})"},
        {std::unexpected(std::string("a\xff"
                                     "b")),
         "{\"reply\":4,\"error\":\"a\xef\xbf\xbd"
         "b\"}"},
    };
    for (const auto& c : cases) {
        const std::string message = reply_message(4, c.result);
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(nlohmann::json::accept(message)) << message;
    }
    EXPECT_EQ(fetched_reply_message(9, "/.quirevane/reply/abc"),
              R"({"reply":9,"fetch":"/.quirevane/reply/abc"})");
}

}  // namespace
}  // namespace quirevane::shell
