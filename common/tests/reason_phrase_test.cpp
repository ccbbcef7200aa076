/*
 * Checks that a status code is written out together with its standard phrase.
 */
#include "common/net/reason_phrase.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quirevane::common {
namespace {

TEST(ReasonPhrase, CodeAndStandardPhrase) {
    // The number is kept even without a known phrase: 299 lies in a valid range but is unassigned,
    // and 0 is no HTTP status.
    const std::vector<std::pair<long, std::string>> cases = {
        {103, "103 Early Hints"},
        {203, "203 Non-Authoritative Information"},
        {404, "404 Not Found"},
        {425, "425 Too Early"},
        {511, "511 Network Authentication Required"},
        {299, "299 <unknown status code>"},
        {0, "0 <unknown status code>"},
    };
    for (const auto& [status, expected] : cases) {
        EXPECT_EQ(status_with_reason(status), expected);
    }
}

}  // namespace
}  // namespace quirevane::common
