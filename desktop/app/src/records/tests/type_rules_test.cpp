// The type rules of every member type, from JSON text and from an argument value alike.
#include <gtest/gtest.h>

#include <string>

#include "records/json/json_io.hpp"
#include "sample_record.hpp"

namespace quirevane::records {
namespace {

using testing::Sample;

// A Sample whose members are all valid except `member`, which holds `value` (JSON text).
std::string sample_with(const std::string& member, const std::string& value) {
    // The value is inserted as raw JSON, so a string has to bring its own quotes. A member name
    // that is not in this table would leave every member valid and the value unused.
    const std::pair<const char*, const char*> members[] = {
        {"text", "\"t\""}, {"note", "null"}, {"flag", "true"}, {"u8", "1"},    {"u16", "1"},   {"u32", "1"},
        {"u64", "1"},      {"i32", "1"},     {"i64", "1"},     {"list", "[]"}, {"sized", "1"},
    };
    std::string text = "{";
    for (const auto& [key, valid] : members) {
        // Before the first member the text is just "{", so its size is 1 and no comma is written.
        if (text.size() > 1) text += ",";
        // For sample_with("u8", "256") this yields "flag":true,"u8":256,"u16":1 in the middle of
        // the record, with the neighbours untouched, so an error can come only from the member
        // under test.
        text += "\"" + std::string(key) + "\":" + (member == key ? value : valid);
    }
    return text + "}";
}

// The expected error carries no position, since the same text has to match both readers and a
// value in memory has none.
struct TypeCase {
    std::string member;
    std::string value;
    std::string error;  // empty: the value is read
};

void PrintTo(const TypeCase& c, std::ostream* out) {
    *out << c.member << " = " << c.value;
}

class TypeRules : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeRules, FromTextAndFromValueGiveTheSameVerdict) {
    const auto& c = GetParam();
    const std::string text = sample_with(c.member, c.value);
    auto from_text = read_from_text<Sample>(text);
    // nlohmann::json::parse throws on malformed text, so each case must hold well-formed JSON.
    // Syntax errors have tests of their own.
    auto from_value = read_from_value<Sample>(nlohmann::json::parse(text));
    if (c.error.empty()) {
        EXPECT_TRUE(from_text.has_value()) << from_text.error();
        EXPECT_TRUE(from_value.has_value()) << from_value.error();
        // A result that was read has no error to look at, so the checks below must not run.
        return;
    }
    ASSERT_FALSE(from_text.has_value());
    ASSERT_FALSE(from_value.has_value());
    EXPECT_EQ(from_value.error(), c.error);
    // The text reader gives the same text followed by the position.
    EXPECT_EQ(from_text.error().substr(0, c.error.size() + 10), c.error + " at line 1") << from_text.error();
}

// Nothing is converted between kinds: "12" is no number, 0 is no boolean. An optional member takes
// null, but any other wrong kind is told with the type it wraps, as for "note" and 7. "sized" may
// be missing from a record, yet a null in its place is refused. A wrong list element is told by
// the element's type, not as a bad sequence.
INSTANTIATE_TEST_SUITE_P(
    WrongKinds, TypeRules,
    ::testing::Values(TypeCase{"text", "null", "invalid type: null, expected a string"},
                      TypeCase{"text", "5", "invalid type: integer `5`, expected a string"},
                      TypeCase{"text", "[]", "invalid type: sequence, expected a string"},
                      TypeCase{"text", "{}", "invalid type: map, expected a string"},
                      TypeCase{"text", "false", "invalid type: boolean `false`, expected a string"},
                      TypeCase{"flag", "\"false\"", "invalid type: string \"false\", expected a boolean"},
                      TypeCase{"flag", "0", "invalid type: integer `0`, expected a boolean"},
                      TypeCase{"flag", "null", "invalid type: null, expected a boolean"},
                      TypeCase{"u64", "\"12\"", "invalid type: string \"12\", expected u64"},
                      TypeCase{"u64", "true", "invalid type: boolean `true`, expected u64"},
                      TypeCase{"list", "\"a\"", "invalid type: string \"a\", expected a sequence"},
                      TypeCase{"list", "{}", "invalid type: map, expected a sequence"},
                      TypeCase{"list", "[1]", "invalid type: integer `1`, expected a string"},
                      TypeCase{"note", "7", "invalid type: integer `7`, expected a string"},
                      TypeCase{"note", "null", ""},
                      TypeCase{"sized", "null", "invalid type: null, expected u32"}));

// An integer of the right kind but outside the range is an "invalid value", not an "invalid type".
// Each limit is tested with its neighbour, such as 255 and 256 for u8. A -1 must be refused rather
// than wrapped to the largest unsigned number, and 9223372036854775808 is one more than an i64
// holds although it still fits a u64.
INSTANTIATE_TEST_SUITE_P(
    Ranges, TypeRules,
    ::testing::Values(TypeCase{"u8", "255", ""},
                      TypeCase{"u8", "256", "invalid value: integer `256`, expected u8"},
                      TypeCase{"u16", "65535", ""},
                      TypeCase{"u16", "65536", "invalid value: integer `65536`, expected u16"},
                      TypeCase{"u32", "4294967295", ""},
                      TypeCase{"u32", "4294967296", "invalid value: integer `4294967296`, expected u32"},
                      TypeCase{"u64", "0", ""}, TypeCase{"u64", "18446744073709551615", ""},
                      TypeCase{"u64", "-1", "invalid value: integer `-1`, expected u64"},
                      TypeCase{"u16", "-1", "invalid value: integer `-1`, expected u16"},
                      TypeCase{"i32", "-2147483648", ""}, TypeCase{"i32", "2147483647", ""},
                      TypeCase{"i32", "2147483648", "invalid value: integer `2147483648`, expected i32"},
                      TypeCase{"i32", "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
                      TypeCase{"i64", "-9223372036854775808", ""}, TypeCase{"i64", "9223372036854775807", ""},
                      TypeCase{"i64", "9223372036854775808",
                               "invalid value: integer `9223372036854775808`, expected i64"}));

// A decimal point or an exponent alone makes a number a float, even when its value is whole, as in
// 60.0 or 1e3. The message tells the value and not its spelling, so 1e3 appears as 1000.0 and 1E-2
// as 0.01.
INSTANTIATE_TEST_SUITE_P(
    FloatsAreNeverIntegers, TypeRules,
    ::testing::Values(TypeCase{"u64", "60.0", "invalid type: floating point `60.0`, expected u64"},
                      TypeCase{"u16", "8765.0", "invalid type: floating point `8765.0`, expected u16"},
                      TypeCase{"u32", "12.5", "invalid type: floating point `12.5`, expected u32"},
                      TypeCase{"i32", "-0.5", "invalid type: floating point `-0.5`, expected i32"},
                      TypeCase{"u64", "1e3", "invalid type: floating point `1000.0`, expected u64"},
                      TypeCase{"u8", "1E-2", "invalid type: floating point `0.01`, expected u8"},
                      TypeCase{"i64", "1e20",
                               "invalid type: floating point `100000000000000000000.0`, expected i64"},
                      TypeCase{"text", "2.5", "invalid type: floating point `2.5`, expected a string"}));

// Only the text reader can do this: nlohmann::json stores an integer beyond 64 bits as a double,
// and the exact digits are lost. The first number is one past the largest u64, the second one
// below the smallest i64. Each is 20 bytes long, so the column is that of the last digit.
TEST(TypeRules, IntegersBeyondSixtyFourBitsFromTextAreToldAsWritten) {
    auto result = read_from_text<std::uint64_t>("18446744073709551616");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20");
    auto negative = read_from_text<std::int64_t>("-9223372036854775809");
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error(),
              "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20");
}

// A bare value is read by the same rules as a record's member, and its errors end without a
// position.
TEST(TypeRules, PlainTypesReadFromValueAsCommandArguments) {
    EXPECT_EQ(read_from_value<std::string>(nlohmann::json("abc")).value(), "abc");
    EXPECT_EQ(read_from_value<bool>(nlohmann::json(true)).value(), true);
    EXPECT_EQ(read_from_value<std::int64_t>(nlohmann::json(-5)).value(), -5);
    EXPECT_EQ(read_from_value<std::optional<std::int64_t>>(nlohmann::json(nullptr)).value(), std::nullopt);
    EXPECT_EQ(read_from_value<std::optional<std::int64_t>>(nlohmann::json(3)).value(), 3);
    EXPECT_EQ(read_from_value<std::vector<std::string>>(nlohmann::json::parse(R"(["a","a"])")).value(),
              (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(read_from_value<bool>(nlohmann::json("true")).error(),
              "invalid type: string \"true\", expected a boolean");
    EXPECT_EQ(read_from_value<std::uint32_t>(nlohmann::json(-1)).error(),
              "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read_from_value<std::uint32_t>(nlohmann::json(1.0)).error(),
              "invalid type: floating point `1.0`, expected u32");
    // Cast straight to 32 bits this number would become -1 and look valid, so the range has to be
    // checked on the full unsigned value.
    EXPECT_EQ(read_from_value<std::int32_t>(nlohmann::json(std::uint64_t{18446744073709551615u})).error(),
              "invalid value: integer `18446744073709551615`, expected i32");
}

TEST(TypeRules, ByteArrayOfThirtyTwo) {
    using Salt = std::array<std::uint8_t, 32>;
    // Joins the elements with commas and no spaces: array_of(3, "0") gives "[0,0,0]". With
    // one-digit elements, element n therefore stands at column 2n.
    const auto array_of = [](int count, const std::string& element) {
        std::string text = "[";
        for (int i = 0; i < count; ++i) text += (i ? "," : "") + element;
        return text + "]";
    };
    EXPECT_TRUE(read_from_text<Salt>(array_of(32, "255")));
    // A short array is noticed only at its closing bracket, which is byte 63: one opening bracket,
    // 31 digits, 30 commas and the bracket itself.
    EXPECT_EQ(read_from_text<Salt>(array_of(31, "0")).error(),
              "invalid length 31, expected an array of length 32 at line 1 column 63");
    // After 32 elements the array is full. The comma at column 65 is passed and the 33rd element
    // at column 66 is refused.
    EXPECT_EQ(read_from_text<Salt>(array_of(33, "0")).error(), "trailing characters at line 1 column 66");
    // Reading stops at the first bad element, whose last digit is at column 4.
    EXPECT_EQ(read_from_text<Salt>(array_of(32, "256")).error(),
              "invalid value: integer `256`, expected u8 at line 1 column 4");
    EXPECT_EQ(read_from_text<Salt>(array_of(32, "1.5")).error(),
              "invalid type: floating point `1.5`, expected u8 at line 1 column 4");
    EXPECT_EQ(read_from_text<Salt>("\"abc\"").error(),
              "invalid type: string \"abc\", expected an array of length 32 at line 1 column 5");
    // An array that is too long is the one case here where the two readers differ in wording: from
    // a value the message names the actual length.
    EXPECT_EQ(read_from_value<Salt>(nlohmann::json::parse(array_of(33, "0"))).error(),
              "invalid length 33, expected fewer elements in array");
}

}  // namespace
}  // namespace quirevane::records
