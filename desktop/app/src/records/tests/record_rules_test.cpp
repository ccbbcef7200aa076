// The record rules: missing and repeated members, unknown keys, the array form, what may follow a record.
#include <gtest/gtest.h>

#include <string>

#include "records/json/json_io.hpp"
#include "sample_record.hpp"

namespace quirevane::records {
namespace {

using testing::Sample;
using testing::Tail;

// Feeds JSON inputs to the record readers and compares the outcome with an expected message, so
// the wording and position of an error are part of the contract. Four tables of cases run through
// one parameterized test that reads a Sample from text. The plain tests after them use the small
// Tail record for defaults, and set read_from_text beside read_from_value, which starts from an
// already parsed nlohmann::json value. Errors from text end in a line and column; errors from a
// value carry none, and the two readers can report the same data differently.
struct TextCase {
    std::string input;
    std::string error;  // empty: the text is read
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TextCase. Writing the input as a JSON string keeps line breaks and tabs visible in the test
// listing.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << write_compact(c.input);
}

class SampleFromText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SampleFromText, GivesTheExpectedVerdict) {
    auto result = read_from_text<Sample>(GetParam().input);
    if (GetParam().error.empty()) {
        EXPECT_TRUE(result.has_value()) << result.error();
    } else {
        // The assertion must stop the test here, because error() may be called only on a result
        // that holds no value.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), GetParam().error);
    }
}

// Holds the nine required members without braces, so that a case can append keys. It is 79
// characters long; after "{" and `,"extra":` an appended value therefore starts at column 90.
const std::string valid_members =
    R"("text":"t","flag":true,"u8":1,"u16":1,"u32":1,"u64":1,"i32":1,"i64":1,"list":[])";
const std::string valid_array = R"(["t",null,true,1,1,1,1,1,1,[]])";  // 10 of 11; the last has a default

INSTANTIATE_TEST_SUITE_P(
    MissingAndRepeated, SampleFromText,
    ::testing::Values(
        TextCase{"{}", "missing field `text` at line 1 column 2"},
        TextCase{R"({"note":"n"})", "missing field `text` at line 1 column 12"},
        TextCase{R"({"text":"t","flag":true,"u8":1})", "missing field `u16` at line 1 column 31"},
        TextCase{"{" + valid_members + "}", ""},
        TextCase{R"({"text":"a","text":"a"})", "duplicate field `text` at line 1 column 19"},
        TextCase{R"({"note":null,"note":null})", "duplicate field `note` at line 1 column 20"},
        TextCase{R"({"te\u0078t":"a","text":"a"})", "duplicate field `text` at line 1 column 24"}));

// Unknown keys are matched by exact case and their values are skipped, but the skipped text must
// still be well-formed JSON. In `[1,2}` the bracket opens at column 90, which puts the wrong brace
// at 94.
INSTANTIATE_TEST_SUITE_P(
    UnknownKeys, SampleFromText,
    ::testing::Values(
        TextCase{"{" + valid_members + R"(,"extra":{"a":[1,{"b":null}],"c":"\u00e9"}})", ""},
        TextCase{"{" + valid_members + R"(,"Text":5,"TEXT":[]})", ""},
        TextCase{"{" + valid_members + R"(,"extra":[1,2})", "expected `,` or `]` at line 1 column 94"},
        TextCase{"{" + valid_members + R"(,"extra":tru})", "expected ident at line 1 column 93"},
        TextCase{"{" + valid_members + R"(,"extra":{"a" 1}})", "expected `:` at line 1 column 95"},
        // A repeated unknown key is not a duplicate member.
        TextCase{"{" + valid_members + R"(,"x":1,"x":2})", ""}));

// Places count in declaration order, so an optional member needs its null: without it, `true`
// lands in the place of note and fails as a string. Only the last place, sized, may be left off.
// After eleven elements a further value gives "trailing characters", while a comma directly before
// the bracket gives "trailing comma".
INSTANTIATE_TEST_SUITE_P(
    ArrayForm, SampleFromText,
    ::testing::Values(
        TextCase{valid_array, ""}, TextCase{R"(["t",null,true,1,1,1,1,1,1,[],9])", ""},
        TextCase{R"(["t",null,true,1,1,1,1,1,1])",
                 "invalid length 9, expected struct Sample with 11 elements at line 1 column 27"},
        TextCase{"[]", "invalid length 0, expected struct Sample with 11 elements at line 1 column 2"},
        TextCase{R"(["t",true,1,1,1,1,1,1,[]])",
                 "invalid type: boolean `true`, expected a string at line 1 column 9"},
        TextCase{R"(["t",null,true,1,1,1,1,1,1,[],9,10])", "trailing characters at line 1 column 33"},
        TextCase{R"(["t",null,true,1,1,1,1,1,1,[],9,])", "trailing comma at line 1 column 33"},
        TextCase{R"(["t",null,true,1,1,1,1,1,1,[],])", "trailing comma at line 1 column 31"}));

// Spaces, tabs and line breaks may surround the record, but a byte order mark is not skipped. The
// array is 30 characters long, so a second one fails at column 31. Input without a value is
// reported where it ends, which is column 0 for empty text.
INSTANTIATE_TEST_SUITE_P(
    WhatSurroundsTheRecord, SampleFromText,
    ::testing::Values(TextCase{" \t\r\n" + valid_array + " \n\r\t ", ""},
                      TextCase{valid_array + " x", "trailing characters at line 1 column 32"},
                      TextCase{valid_array + valid_array, "trailing characters at line 1 column 31"},
                      TextCase{"\xEF\xBB\xBF" + valid_array, "expected value at line 1 column 1"},
                      TextCase{"\"text\"",
                               "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
                      TextCase{"12", "invalid type: integer `12`, expected struct Sample at line 1 column 2"},
                      TextCase{"null", "invalid type: null, expected struct Sample at line 1 column 4"},
                      TextCase{"", "EOF while parsing a value at line 1 column 0"},
                      TextCase{"\n\n  ", "EOF while parsing a value at line 3 column 2"}));

TEST(RecordRules, ArrayFormMayEndEarlyOnlyWhereEveryLaterMemberHasADefault) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(["h"])", ""},
        {R"(["h",5])", ""},
        {R"(["h",5,6])", ""},
        {"[]", "invalid length 0, expected struct Tail with 3 elements"},
    };
    for (const auto& [input, error] : cases) {
        auto from_text = read_from_text<Tail>(input);
        auto from_value = read_from_value<Tail>(nlohmann::json::parse(input));
        if (error.empty()) {
            ASSERT_TRUE(from_text) << input << ": " << from_text.error();
            ASSERT_TRUE(from_value) << input;
            // Comparing the two readers with each other covers the default 2 as well as the given
            // 6.
            EXPECT_EQ(from_text->second, from_value->second);
        } else {
            EXPECT_EQ(from_text.error(), error + " at line 1 column 2");
            EXPECT_EQ(from_value.error(), error);
        }
    }
    auto early = read_from_text<Tail>(R"(["h",5])");
    EXPECT_EQ(early->first, 5u);
    EXPECT_EQ(early->second, 2u);
    // A default fills an absent key, never a null.
    EXPECT_EQ(read_from_text<Tail>(R"({"head":"h","first":null})").error(),
              "invalid type: null, expected u32 at line 1 column 24");
}

TEST(RecordRules, FromValueTheFirstWrongMemberInKeyOrderIsReported) {
    // "u16" sorts before "u8"; both are wrong.
    auto value = nlohmann::json::parse("{" + valid_members + "}");
    // nlohmann::json keeps object keys sorted, so a reader that walks the value meets "u16" first,
    // whatever the order of these assignments.
    value["u8"] = -1;
    value["u16"] = "x";
    EXPECT_EQ(read_from_value<Sample>(value).error(), "invalid type: string \"x\", expected u16");
    // From text the document order decides.
    auto text = std::string(R"({"u8":-1,"u16":"x"})");
    // The wrong value ends the read at once, so the members this text lacks are not reported.
    EXPECT_EQ(read_from_text<Sample>(text).error(),
              "invalid value: integer `-1`, expected u8 at line 1 column 8");
}

TEST(RecordRules, FromValueMissingMembersFollowDeclarationOrder) {
    auto value = nlohmann::json::parse("{" + valid_members + "}");
    value.erase("u64");
    value.erase("flag");
    EXPECT_EQ(read_from_value<Sample>(value).error(), "missing field `flag`");
}

TEST(RecordRules, FromValueAnOverlongArrayNamesItsWholeLength) {
    // Thirteen elements for eleven places: the value reader knows the full length and reports it,
    // where the text reader stops at the first surplus element.
    auto value = nlohmann::json::parse(R"(["t",null,true,1,1,1,1,1,1,[],9,10,11])");
    EXPECT_EQ(read_from_value<Sample>(value).error(), "invalid length 13, expected fewer elements in array");
    EXPECT_EQ(read_from_value<Sample>(nlohmann::json::parse(R"(["t",null,true,1,1,1,1,1,1])")).error(),
              "invalid length 9, expected struct Sample with 11 elements");
}

TEST(RecordRules, ReadValuesAreKept) {
    // The numbers sit on the limits of their types, so a detour through a double or a narrower
    // integer would change them; sized is left out to show its default.
    auto sample =
        read_from_text<Sample>(R"({"text":"a\"b","note":"n","flag":true,"u8":255,"u16":65535,"u32":7,)"
                               R"("u64":18446744073709551615,"i32":-3,"i64":-9223372036854775808,)"
                               R"("list":["x","y"]})");
    ASSERT_TRUE(sample) << sample.error();
    EXPECT_EQ(sample->text, "a\"b");
    EXPECT_EQ(sample->note, "n");
    EXPECT_EQ(sample->u8, 255);
    EXPECT_EQ(sample->u64, 18446744073709551615u);
    EXPECT_EQ(sample->i64, INT64_MIN);
    EXPECT_EQ(sample->list, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(sample->sized, 7u);
}

}  // namespace
}  // namespace quirevane::records
