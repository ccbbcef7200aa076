/*
 * Checks that markup is replaced by spaces and that scripts, styles and comments lose their
 * content, while other bytes stay as they are.
 */
#include "common/net/readable_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quirevane::common {
namespace {

TEST(ReadableBytes, KeepsTheTextBetweenTagsAndLeavesOutCode) {
    // Each tag gives one space, so the four between "T" and "\xE0" stand for </title>, <script>,
    // </script> and <p>.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<p>Hello <b>there</b></p>", " Hello  there  "},
        {"<title>T</title><script>var s = '\xCF\xF0</p>';</script><p>\xE0</p>", " T    \xE0 "},
        {"<STYLE>p { content: '\xCF' }</STYLE>x", "  x"},
        {"<!-- <p>\xCF\xF0</p> -->y", " y"},
        {"<img alt=\"a > b\" src='c>d'>z", " z"},
        {"a < b and 3<4, &amp; &#1055;", "a < b and 3<4, &amp; &#1055;"},
        {"<p>before<script>never closed \xCF\xF0", " before "},
        {"<p unclosed", " "},
    };
    for (const auto& [page, text] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(readable_bytes(page), text);
    }
}

}  // namespace
}  // namespace quirevane::common
