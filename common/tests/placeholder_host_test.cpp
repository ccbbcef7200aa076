/*
 * Checks that an address counts as a placeholder only when the last label of its host is "example"
 * or "invalid".
 */
#include "common/placeholder_host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quirevane::common {
namespace {

TEST(PlaceholderHost, OnlyTheReservedNamesCount) {
    struct Case {
        std::string address;
        bool placeholder;
    };
    // Letter case, a trailing dot, a port and user information make no difference. "example.com"
    // ends in "com", "notexample" is a different label, and a match in the path or query is not in
    // the host.
    const std::vector<Case> cases = {
        {"https://quirevane.example", true},
        {"https://pdf.quirevane.example/api/pdf/post-process", true},
        {"https://updates.quirevane.invalid/release/quirevane/latest.json", true},
        {"https://QUIREVANE.EXAMPLE.:443/path", true},
        {"https://user@service.invalid", true},
        {"https://example", true},
        {"https://example.com", false},
        {"https://example.org/a.example", false},
        {"https://service.example.com", false},
        {"https://notexample", false},
        {"https://host/?next=https://x.example", false},
        {"http://127.0.0.1:8080", false},
        {"http://[::1]:8080", false},
        {"", false},
    };
    for (const auto& [address, placeholder] : cases) {
        EXPECT_EQ(names_placeholder_host(address), placeholder) << address;
    }
}

}  // namespace
}  // namespace quirevane::common
