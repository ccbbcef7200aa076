// Malformed JSON text: each error text, the order in which errors are found, and its position.
#include <gtest/gtest.h>

#include <string>

#include "records/api_response.hpp"
#include "records/json/json_io.hpp"
#include "sample_record.hpp"

namespace quirevane::records {
namespace {

// The error is the whole message with its position, so a case fails if either the wording or the
// column changes.
struct SyntaxCase {
    std::string input;
    std::string error;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as SyntaxCase. Writing the input as a JSON string makes control characters and bytes
// that are not UTF-8 readable in the test output.
void PrintTo(const SyntaxCase& c, std::ostream* out) {
    *out << write_compact(c.input);
}

// Read as an untyped value, which accepts every well-formed JSON text.
class MalformedText : public ::testing::TestWithParam<SyntaxCase> {};

// The assertion has to come before error(), because calling error() on a result that holds a value
// is undefined. The dump after it is evaluated only when the assertion fails, which is exactly
// when there is a value to dump.
TEST_P(MalformedText, FailsWithItsTextAndPosition) {
    auto result = read_from_text<nlohmann::json>(GetParam().input);
    ASSERT_FALSE(result.has_value()) << result->dump();
    EXPECT_EQ(result.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedText,
    ::testing::Values(
        SyntaxCase{"[1, 2", "EOF while parsing a list at line 1 column 5"},
        SyntaxCase{"[", "EOF while parsing a list at line 1 column 1"},
        SyntaxCase{"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
        SyntaxCase{"{\"a\": 1,", "EOF while parsing an object at line 1 column 8"},
        SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"\"ab\\", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"tr", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"[nulL]", "expected ident at line 1 column 5"},
        SyntaxCase{"trux", "expected ident at line 1 column 4"},
        SyntaxCase{"fals", "EOF while parsing a value at line 1 column 4"},
        SyntaxCase{"[,1]", "expected value at line 1 column 2"},
        SyntaxCase{"'a'", "expected value at line 1 column 1"},
        SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"-", "invalid number at line 1 column 1"},
        SyntaxCase{"-a", "invalid number at line 1 column 2"},
        SyntaxCase{"1.", "invalid number at line 1 column 2"},
        SyntaxCase{"1.e5", "invalid number at line 1 column 3"},
        SyntaxCase{"1e", "invalid number at line 1 column 2"},
        SyntaxCase{"1e+", "invalid number at line 1 column 3"},
        SyntaxCase{"1e400", "number out of range at line 1 column 5"},
        SyntaxCase{"-1e400", "number out of range at line 1 column 6"},
        // Exponents and integers far beyond any machine integer.
        SyntaxCase{"1e99999999999999999999", "number out of range at line 1 column 22"},
        SyntaxCase{"10e99999999999999999999", "number out of range at line 1 column 23"},
        SyntaxCase{"[0.001E+99999999999999999999999999]", "number out of range at line 1 column 34"},
        SyntaxCase{"1" + std::string(400, '0'), "number out of range at line 1 column 401"},
        SyntaxCase{"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
        SyntaxCase{"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"\"a\tb\"",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"\"a\nb\"",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        SyntaxCase{"\"\\uD800\"", "lone leading surrogate in hex escape at line 1 column 8"},
        SyntaxCase{"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"[1] 2", "trailing characters at line 1 column 5"},
        SyntaxCase{"{\n  \"a\": [1,\n    2,,\n  ]\n}", "expected value at line 3 column 7"}));

TEST(TextReader, DecodesEscapesAndKeepsUtf8) {
    auto text = read_from_text<std::string>(R"("q\"b\\s\/\b\f\n\r\t\u0041\u00e9\u20AC\uD83D\uDE00\u0000é")");
    ASSERT_TRUE(text) << text.error();
    using namespace std::string_literals;
    // The s suffix keeps the whole length of the literal. As a plain C string it would end at the
    // \0, and the comparison would lose the last character.
    EXPECT_EQ(*text, "q\"b\\s/\b\f\n\r\tA\u00e9\u20ac\U0001F600\0\u00e9"s);
}

TEST(TextReader, SyntaxErrorsComeBeforeTypeErrorsOfTheSameValue) {
    // The string is read to be told, so its bad escape is found first.
    EXPECT_EQ(read_from_text<std::uint32_t>(R"("\q")").error(), "invalid escape at line 1 column 3");
    // A container of the wrong kind is refused at its opening bracket, before its content.
    EXPECT_EQ(read_from_text<std::uint32_t>("[1,,]").error(),
              "invalid type: sequence, expected u32 at line 1 column 1");
}

// The depth is the number of opening brackets, so 2 gives "[[]]". A depth of 0 gives an empty
// text, which is not valid JSON.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The limit counts containers that are open at the same time, and the error points at the bracket
// that would open level 128.
TEST(TextReader, ReadsAtMost127Levels) {
    EXPECT_TRUE(read_from_text<nlohmann::json>(nested_arrays(127)));
    EXPECT_EQ(read_from_text<nlohmann::json>(nested_arrays(128)).error(),
              "recursion limit exceeded at line 1 column 128");
    // The outermost record is the first level.
    const auto envelope = [](std::size_t depth) {
        // The text before the arrays is 23 bytes long. With 127 arrays inside the record, the last
        // opening bracket is level 128 and stands at column 23 + 127 = 150.
        return R"({"success":true,"data":)" + nested_arrays(depth) + "}";
    };
    EXPECT_TRUE(read_from_text<ApiResponse<nlohmann::json>>(envelope(126)));
    EXPECT_EQ(read_from_text<ApiResponse<nlohmann::json>>(envelope(127)).error(),
              "recursion limit exceeded at line 1 column 150");
}

TEST(TextReader, AVeryDeepUnknownValueIsSkippedWithoutRecursion) {
    // Each round below opens an object and an array, so the skipped value is two million levels
    // deep, far past the limit of 127 that holds for values that are kept. A skipper that called
    // itself for each level would risk exhausting the stack here.
    const std::size_t depth = 1'000'000;
    std::string deep;
    for (std::size_t i = 0; i < depth; ++i) deep += "{\"k\":[";
    deep += "null";
    for (std::size_t i = 0; i < depth; ++i) deep += "]}";
    // The members "note" and "sized" are left out on purpose of the input, and the record is still
    // read.
    const std::string text = R"({"unknown":)" + deep +
                             R"(,"text":"t","flag":true,"u8":1,"u16":1,"u32":1,)"
                             R"("u64":1,"i32":1,"i64":1,"list":[]})";
    auto sample = read_from_text<testing::Sample>(text);
    ASSERT_TRUE(sample) << sample.error();
    EXPECT_EQ(sample->text, "t");
    // Still checked for well-formedness all the way down.
    std::string broken =
        R"({"unknown":)" + std::string(depth, '[') + "1,]" + std::string(depth - 1, ']') + "}";
    // The prefix {"unknown": is 11 bytes, then come the opening brackets, and the "]" after "1,"
    // is the third byte after them. That bracket already closes the innermost array, which is why
    // only depth - 1 more follow it.
    EXPECT_EQ(read_from_text<testing::Sample>(broken).error(),
              "trailing comma at line 1 column " + std::to_string(11 + depth + 3));
}

TEST(TextReader, NumbersTooCloseToZeroReadAsZero) {
    // These exponents do not fit a machine integer either, yet the result is known without them: a
    // huge negative exponent brings the number down to zero, and zero digits stay zero under a
    // huge positive one. Only nonzero digits with a huge positive exponent are out of range.
    for (const std::string text : {"1e-99999999999999999999", "-0.5e-99999999999999999999",
                                   "0e99999999999999999999", "0.0e+99999999999999999999"}) {
        auto value = read_from_text<nlohmann::json>(text);
        ASSERT_TRUE(value) << text << ": " << value.error();
        // Zero and negative zero compare equal, so the sign left by "-0.5e-99999999999999999999"
        // is not checked here.
        EXPECT_EQ(value->get<double>(), 0.0) << text;
    }
}

TEST(TextReader, UntypedValuesKeepNumbersAndStructure) {
    auto value =
        read_from_text<nlohmann::json>(R"({"a":[1,-2,18446744073709551615,1.5,true,null,"s"],"b":{}})");
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, nlohmann::json::parse(R"({"a":[1,-2,18446744073709551615,1.5,true,null,"s"],"b":{}})"));
    // The comparison above cannot show this, because nlohmann::json compares numbers of different
    // kinds by value. 18446744073709551615 read as a double would still compare equal to the
    // unsigned integer after conversion.
    EXPECT_TRUE((*value)["a"][2].is_number_unsigned());
}

}  // namespace
}  // namespace quirevane::records
