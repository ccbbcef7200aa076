// The compact and pretty writers: layout, escaping, empty members, and floats in error texts.
#include <gtest/gtest.h>

#include <string>

#include "records/json/json_io.hpp"
#include "records/json/number_text.hpp"
#include "sample_record.hpp"

namespace quirevane::records {
namespace {

using testing::Sample;

// Members that are not set show the defaults of Sample, among them 7 for "sized". The order is not
// alphabetical, unlike that of an object held in nlohmann::json, so a record must not be written
// by way of one.
TEST(Writer, CompactHasNoWhitespaceAndWritesEmptyOptionalsAsNull) {
    Sample sample;
    sample.text = "t";
    sample.list = {"a", "b"};
    EXPECT_EQ(write_compact(sample),
              R"({"text":"t","note":null,"flag":false,"u8":0,"u16":0,"u32":0,"u64":0,"i32":0,"i64":0,)"
              R"("list":["a","b"],"sized":7})");
}

TEST(Writer, PrettyUsesTwoSpacesAndKeepsEmptyContainersOnOneLine) {
    // The keys are already in alphabetical order, the order in which nlohmann::json keeps them.
    const auto value = nlohmann::json::parse(R"({"a":[],"b":{},"c":[1,{"d":null}],"e":"x"})");
    EXPECT_EQ(write_pretty(value),
              "{\n"
              "  \"a\": [],\n"
              "  \"b\": {},\n"
              "  \"c\": [\n"
              "    1,\n"
              "    {\n"
              "      \"d\": null\n"
              "    }\n"
              "  ],\n"
              "  \"e\": \"x\"\n"
              "}");
    EXPECT_EQ(write_pretty(nlohmann::json::object()), "{}");
    EXPECT_EQ(write_pretty(std::vector<std::string>{}), "[]");
    EXPECT_EQ(write_compact(std::vector<std::string>{}), "[]");
}

TEST(Writer, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    // The slash, the byte 0x7F and characters outside ASCII stay as they are. The fourth text
    // needs its explicit length of 4 because it begins with a zero byte. In the last one, 0xFF and
    // the unfinished 0xC3 each become one U+FFFD.
    const std::pair<std::string, std::string> cases[] = {
        {"plain/é€😀", "\"plain/é€😀\""},
        {"q\"b\\", R"("q\"b\\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"bad\xFF\xC3", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& [text, written] : cases) {
        EXPECT_EQ(write_compact(text), written);
        // What is written reads back, except bytes that were not UTF-8.
        if (text.find('\xFF') == std::string::npos) {
            EXPECT_EQ(read_from_text<std::string>(written).value(), text);
        }
    }
}

// The value and kind are kept, not the spelling: 60.0 keeps its fraction so that it reads back as
// a float, while 1e300 comes out as 1e+300.
TEST(Writer, UntypedNumbersAreWrittenAsRead) {
    EXPECT_EQ(write_compact(nlohmann::json::parse("[1,-2,18446744073709551615,1.5,60.0,1e300]")),
              "[1,-2,18446744073709551615,1.5,60.0,1e+300]");
}

TEST(FloatText, ShortestFormThatReadsBackWithoutExponent) {
    // The largest double has 309 digits before the point: the 17 that identify it, then 292 zeros.
    // Negative zero keeps its sign.
    const std::pair<double, std::string> cases[] = {
        {60.0, "60.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {1e20, "100000000000000000000.0"},
        {123456.789, "123456.789"},
        {-2.5e-3, "-0.0025"},
        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0') + ".0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(plain_float_text(value), text) << value;
}

}  // namespace
}  // namespace quirevane::records
