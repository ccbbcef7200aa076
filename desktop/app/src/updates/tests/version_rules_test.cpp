/*
 * Fixes the rules for version numbers, release dates and version documents in tables of input and
 * expected result, without a server or files. Dates are checked by parsing them and formatting the
 * result again, so those cases depend on records::format_update_date as well. Document errors are
 * compared as whole strings, so a change of wording in the parsers shows up here.
 */
#include <gtest/gtest.h>

#include "records/command_results.hpp"
#include "updates/release_date.hpp"
#include "updates/version_document.hpp"
#include "updates/version_number.hpp"

namespace quirevane::updates {
namespace {

TEST(VersionNumber, NewerOnlyWhenStrictlyGreater) {
    struct Case {
        const char* candidate;
        const char* running;
        bool newer;
    };
    // Numbers compare by value, so 1.0.10 is above 1.0.9 and rc.10 above rc.9. A build suffix such
    // as "+build.9" does not count. A pre-release ranks below its release, "rc" below the longer
    // "rc.1", and the word "alpha" above the number 1. The last candidate starts with 2^64 - 1,
    // the largest value 64 bits can hold.
    const Case cases[] = {
        {"1.0.3", "1.0.3", false},
        {"1.0.4", "1.0.3", true},
        {"1.0.2", "1.0.3", false},
        {"2.0.0", "1.0.3", true},
        {"1.1.0", "1.0.3", true},
        {"0.9.9", "1.0.3", false},
        {"1.0.10", "1.0.9", true},
        {"v1.0.4", "1.0.3", true},
        {"1.0.3+build.9", "1.0.3", false},
        {"1.0.4-beta.1", "1.0.3", true},
        {"1.0.3-beta.1", "1.0.3", false},
        {"1.0.3", "1.0.3-rc.1", true},
        {"1.0.3-rc.2", "1.0.3-rc.1", true},
        {"1.0.3-rc.10", "1.0.3-rc.9", true},
        {"1.0.3-rc", "1.0.3-rc.1", false},
        {"1.0.3-alpha", "1.0.3-1", true},
        {"18446744073709551615.0.0", "1.0.3", true},
    };
    for (const auto& [candidate, running, newer] : cases) {
        const auto left = parse_version(candidate);
        const auto right = parse_version(running);
        ASSERT_TRUE(left && right) << candidate << " " << running;
        EXPECT_EQ(is_newer(*left, *right), newer) << candidate << " against " << running;
    }
}

TEST(VersionNumber, MalformedVersionsAreRefused) {
    // One leading "v" is accepted elsewhere, two are not, and spaces are not trimmed. Leading
    // zeros fail in the main numbers ("01.0.3") and in a numeric pre-release part ("1.0.3-01").
    // 18446744073709551616 is 2^64, one more than fits.
    for (const char* text :
         {"", "1", "1.0", "1.0.3.4", "01.0.3", "1.0.x", "1..3", "1.0.3-", "1.0.3-01", "1.0.3+", "vv1.0.3",
          " 1.0.3", "1.0.3 ", "-1.0.3", "18446744073709551616.0.0", "1.0.3-be_ta"})
        EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
}

TEST(ReleaseDate, Rfc3339TextsAndTheirDisplay) {
    // The display drops the hour's leading zero (09 becomes 9) and shows a whole second as ".0".
    // The last case has ten fraction digits, of which nine are kept.
    const std::pair<const char*, const char*> cases[] = {
        {"2026-12-15T10:30:00Z", "2026-12-15 10:30:00.0 +00:00:00"},
        {"2026-12-15t09:05:07z", "2026-12-15 9:05:07.0 +00:00:00"},
        {"2026-12-15 23:59:59+05:30", "2026-12-15 23:59:59.0 +05:30:00"},
        {"2024-02-29T00:00:00.25-01:00", "2024-02-29 0:00:00.25 -01:00:00"},
        {"2026-01-01T00:00:00.1234567891Z", "2026-01-01 0:00:00.123456789 +00:00:00"},
    };
    for (const auto& [text, shown] : cases) {
        const auto date = parse_release_date(text);
        ASSERT_TRUE(date) << text;
        EXPECT_EQ(records::format_update_date(*date), shown) << text;
    }
    // Among these, one has no zone, 2025 is not a leap year, ".Z" has a point without digits,
    // "+0530" lacks its colon, "+24:00" is past the last offset hour, and "Zjunk" goes on after
    // the zone.
    for (const char* text :
         {"", "2026-12-15", "2026-12-15T10:30:00", "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z",
          "2026-12-15T24:00:00Z", "2026-12-15T10:60:00Z", "2026-12-15T10:30:00.Z", "2026-12-15T10:30:00+0530",
          "2026-12-15T10:30:00+24:00", "2026-12-15T10:30:00Zjunk", "2026/12/15T10:30:00Z"})
        EXPECT_FALSE(parse_release_date(text)) << text;
}

TEST(VersionDocument, ReadsThePlatformEntryAndOptionalKeys) {
    // Another platform's entry comes first and must be passed over, and the unknown key "extra" is
    // ignored.
    const auto full =
        parse_version_document(R"({"version":"1.0.4","notes":"Fixes","pub_date":"2026-12-15T10:30:00Z",
        "platforms":{"windows-x86_64":{"url":"https://x/w","signature":"w"},
                     "linux-x86_64":{"url":"https://x/l","signature":"s"}},"extra":1})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->version, "1.0.4");
    EXPECT_EQ(full->notes, "Fixes");
    ASSERT_TRUE(full->pub_date);
    ASSERT_TRUE(full->package);
    EXPECT_EQ(full->package->url, "https://x/l");
    EXPECT_EQ(full->package->signature, "s");

    // A null `notes` counts as absent. A document without a package still parses; Updater::check()
    // decides whether that matters.
    const auto bare = parse_version_document(R"({"version":"v2.0.0","notes":null,"platforms":{}})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_FALSE(bare->notes);
    EXPECT_FALSE(bare->pub_date);
    EXPECT_FALSE(bare->package);
}

TEST(VersionDocument, MalformedDocumentsAreRefused) {
    // Text that is not JSON and JSON that is not an object share one error. The others put a
    // prefix before the cause, which may be the version or date parser's own message.
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "the version document is not a JSON object"},
        {"[]", "the version document is not a JSON object"},
        {R"({"platforms":{}})", "invalid version document: missing field `version`"},
        {R"({"version":"1.0","platforms":{}})",
         "invalid version document: invalid version \"1.0\": expected major.minor.patch"},
        {R"({"version":"1.0.4"})", "invalid version document: missing field `platforms`"},
        {R"({"version":"1.0.4","notes":5,"platforms":{}})",
         "invalid version document: `notes` is not a text"},
        {R"({"version":"1.0.4","pub_date":"yesterday","platforms":{}})",
         "invalid version document: invalid publication date \"yesterday\": expected RFC 3339"},
        {R"({"version":"1.0.4","platforms":{"linux-x86_64":{"url":"https://x"}}})",
         "invalid version document: missing field `signature`"},
    };
    for (const auto& [text, error] : cases) {
        const auto document = parse_version_document(text);
        ASSERT_FALSE(document) << text;
        EXPECT_EQ(document.error(), error);
    }
}

}  // namespace
}  // namespace quirevane::updates
