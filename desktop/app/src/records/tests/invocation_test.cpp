// Invocations read from their text: the envelope, the argument index, and arguments read by the
// rules for argument values without a value tree.
#include "records/invocation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/conversion_requests.hpp"
#include "records/json/json_io.hpp"
#include "records/tab_info.hpp"
#include "records/user_settings.hpp"

namespace quirevane::records {
namespace {

// Reading an argument from its text must tell the same as reading it from a value tree.
template <class T>
void expect_told_as_from_a_tree(const std::string& text) {
    // Names the input in each failure, since many texts run through the same checks.
    SCOPED_TRACE(text);
    const auto from_text = read_argument_text<T>(text);
    // The parser throws on malformed JSON, so this helper is for well-formed texts only; syntax
    // errors have a test of their own.
    const auto from_tree = read_from_value<T>(nlohmann::json::parse(text));
    // Both ways must agree on success first, because error() may be called only on a failed
    // result. The values of two successes are not compared here.
    ASSERT_EQ(from_text.has_value(), from_tree.has_value());
    if (!from_tree) EXPECT_EQ(from_text.error(), from_tree.error());
}

TEST(ArgumentText, FailuresAreToldAsForAValueTree) {
    // A complete image without optional members, used below for an input that both ways must
    // accept.
    const std::string image = R"({"url":"u","alt":"a","width":1,"height":2})";
    // A value tree holds its keys sorted while the text has them in any order, so inputs with two
    // faults show whether the same one is told. This holds for nested records too: content comes
    // before title in the tab, and height before width in the image. In the byte list, 256 stands
    // before the string.
    for (
        const std::string& text : std::vector<std::string>{
            R"({"tabs":5,"ebook_title":7})",  // both wrong: the first key in ascending order is told
            R"({"ebook_title":7,"tabs":5})",
            R"({"tabs":[],"zzz":1,"ebook_title":null})",
            R"({"tabs":[]})",
            R"([[],"T",3])",  // one element too many: told by the whole length
            R"([[],"T",3,4,[5]])",
            R"([[]])",
            R"({"tabs":[{"url":"u","title":1,"content":2,"images":[]}],"ebook_title":"T"})",
            R"({"tabs":[{"title":"t","url":"u","content":"c","images":[)"
            R"({"width":-1,"height":1.5,"url":"x","alt":""}]}],"ebook_title":"T"})",
            R"({"tabs":[{"title":"t","url":"u","content":"c","images":[{"url":"x","binary_data":[1,256,"x"],)"
            R"("alt":"","width":1,"height":1}]}],"ebook_title":"T"})",
            R"({"tabs":[{"title":"t","url":"u","content":"c","images":[)" + image +
                "]}],\"ebook_title\":\"T\"}",
            "\"text\"",
            "{}",
        }) {
        expect_told_as_from_a_tree<TabsRequest>(text);
    }
    // The same comparison for a record whose list holds plain strings: a bad element, two wrong
    // members at once, and an array that lacks its second element.
    for (const std::string text : {
             R"({"urls":["a",2],"ebook_title":"T"})",
             R"({"urls":"a","ebook_title":3})",
             R"(["a"])",
         }) {
        expect_told_as_from_a_tree<UrlsRequest>(text);
    }
    // The last number is 2^64 - 1, the largest that fits; it and 65536 are read. The others fail
    // by sign, by type or by being null.
    for (const std::string text : {"65536", "-1", "60.0", "\"5\"", "null", "18446744073709551615"})
        expect_told_as_from_a_tree<std::uint64_t>(text);
}

// Arguments are read from text, yet the errors must have no line and column, since a value tree
// could not supply them.
TEST(ArgumentText, ErrorsCarryNoPosition) {
    EXPECT_EQ(read_argument_text<TabsRequest>(R"({"ebook_title":"T","tabs":{}})").error(),
              "invalid type: map, expected a sequence");
    EXPECT_EQ(read_argument_text<UrlsRequest>(R"([["a"],"T",1])").error(),
              "invalid length 3, expected fewer elements in array");
}

TEST(ArgumentText, PictureBytesAreReadFromTheText) {
    // The bytes include 0 and 255, the two ends of the range, and the empty optional members must
    // come back empty.
    const std::vector<TabInfo> tabs = {
        {"T",
         "https://a.example/",
         "<p>x</p>",
         {{std::nullopt, "i.png", std::nullopt, std::vector<std::uint8_t>{137, 80, 78, 71, 0, 255},
           "image/png", "", 1, 1}}}};
    // The tabs are placed into the request as write_tab_list writes them, so the test also shows
    // that the reader accepts the writer's output.
    const auto request =
        read_argument_text<TabsRequest>(R"({"tabs":)" + write_tab_list(tabs) + R"(,"ebook_title":"Book"})");
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->tabs, tabs);
    EXPECT_EQ(request->ebook_title, "Book");
}

TEST(ArgumentText, PictureBytesOutsideTheQuickPathAreToldAsForAValueTree) {
    // The first four lists are valid and differ in their whitespace or are empty. The others each
    // have one bad element: too large, negative, a floating point number such as 1.0 or 1e2 even
    // though its value is whole, or another type.
    for (const std::string text : {"[0,1,255]", "[ 7 , 8 ,9 ]", "[\n1,\n2]", "[]", "[1,256,2]", "[1000]",
                                   "[1,-1]", "[2,1.0]", "[3,1e2]", "[4,\"5\"]", "[5,null]", "[9,[1]]"}) {
        expect_told_as_from_a_tree<std::vector<std::uint8_t>>(text);
        // The helper compares only errors, so the bytes of a successful read are compared here.
        const auto from_text = read_argument_text<std::vector<std::uint8_t>>(text);
        if (from_text)
            EXPECT_EQ(*from_text,
                      read_from_value<std::vector<std::uint8_t>>(nlohmann::json::parse(text)).value());
    }
}

TEST(ArgumentText, MalformedPictureBytesAreSyntaxErrors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1,01]", "invalid number at line 1 column 5"},
        {"[1,2,]", "trailing comma at line 1 column 6"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,\n300]", "invalid value: integer `300`, expected u8 at line 2 column 3"},
    };
    for (const auto& [text, error] : cases) {
        const auto read = read_from_text<std::vector<std::uint8_t>>(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error(), error) << text;
    }
}

TEST(Invocation, EnvelopeAndArgumentIndex) {
    // The spaces and the repeated key are there on purpose, to tell the text of the arguments from
    // their index.
    auto invocation = parse_invocation(
        R"({"command":"convert_tabs_to_epub","args":{ "request" : {"a":[1,{"b":2}]}, "page":"x","page":"y"}})");
    ASSERT_TRUE(invocation) << invocation.error();
    EXPECT_EQ(invocation->command, "convert_tabs_to_epub");
    const auto& arguments = invocation->arguments;
    EXPECT_FALSE(arguments.is_bytes_payload());
    // The index hands out the JSON text of a value, not a decoded value, so a string such as the
    // page below keeps its quotes.
    EXPECT_EQ(arguments.find("request"), R"({"a":[1,{"b":2}]})");
    EXPECT_EQ(arguments.find("page"), R"("y")");  // a key given twice counts with its last value
    EXPECT_EQ(arguments.find("missing"), std::nullopt);
    // The whole text stays as it was given, spaces and the overruled first page included.
    EXPECT_EQ(arguments.text(), R"({ "request" : {"a":[1,{"b":2}]}, "page":"x","page":"y"})");

    // The second "args" replaces the first as a whole; the two are not merged, so page is gone.
    // The command may stand between or after them.
    auto arguments_twice = parse_invocation(R"({"args":{"page":"x"},"command":"c","args":{"limit":1}})");
    ASSERT_TRUE(arguments_twice);  // the last "args" counts
    EXPECT_EQ(arguments_twice->arguments.find("page"), std::nullopt);
    EXPECT_EQ(arguments_twice->arguments.find("limit"), "1");

    auto without_arguments = parse_invocation(R"({"command":"health_check"})");
    ASSERT_TRUE(without_arguments);
    EXPECT_EQ(without_arguments->arguments.find("page"), std::nullopt);
    // Without "args" the text is an empty object, so code that reads it still finds valid JSON.
    EXPECT_EQ(without_arguments->arguments.text(), "{}");

    // Null arguments count as none and do not make the invocation fail.
    auto null_arguments = parse_invocation(R"({"command":"health_check","args":null})");
    ASSERT_TRUE(null_arguments);
    EXPECT_EQ(null_arguments->arguments.find("page"), std::nullopt);

    auto bytes = parse_invocation(R"({"command":"get_app_version","bytes":true})");
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->arguments.is_bytes_payload());
    // The key is missing here as well, but the message must name the bytes payload as the cause.
    EXPECT_EQ(
        read_required_argument<std::string>(bytes->arguments, "get_app_version", "page").error(),
        "invalid args `page` for command `get_app_version`: command get_app_version expected a value for "
        "key page but the IPC call used a bytes payload");
}

TEST(Invocation, MalformedTextIsRefused) {
    // The command must be there and be a string, and nothing may follow the object. A lone
    // surrogate is refused in the command and in an argument's key, which the envelope itself has
    // to decode. In a value the text is refused only when the escape is malformed, as with the
    // three hex digits of the last case.
    for (const char* text :
         {"", "[]", R"({"args":{}})", R"({"command":1})", R"({"command":"x","args":{)",
          R"({"command":"x","args":{"a":tru}})", R"({"command":"x"} trailing)", R"({"command":"\uD800"})",
          R"({"command":"x","args":{"\uD800":1}})", R"({"command":"x","args":{"a":"\uD80"}})"}) {
        EXPECT_FALSE(parse_invocation(text)) << text;
    }
}

// A lone surrogate in an argument's strings is no fault of the invocation: the command refuses
// that argument by name, as it refuses any other bad value.
TEST(Invocation, ALoneSurrogateInAnArgumentIsThatArgumentsError) {
    struct Case {
        std::string title;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"("a\uD800b")", "lone leading surrogate in hex escape"},
        {R"("\uDC00")", "invalid unicode code point"},
        {R"("\uD800\n")", "unexpected end of hex escape"},
        {R"("\uDBFF\uDBFF")", "lone leading surrogate in hex escape"},
    };
    for (const auto& [title, error] : cases) {
        SCOPED_TRACE(title);
        // The page holds a proper pair, D83D and DE00, which together make U+1F600. It shows that
        // one bad argument leaves its neighbours readable.
        const std::string arguments = R"({"request":{"urls":["https://a.example/"],"ebook_title":)" + title +
                                      R"(},"page":"\uD83D\uDE00"})";
        auto invocation = parse_invocation(R"({"command":"convert_urls_to_epub","args":)" + arguments + "}");
        ASSERT_TRUE(invocation) << invocation.error();
        EXPECT_EQ(
            read_required_argument<UrlsRequest>(invocation->arguments, "convert_urls_to_epub", "request")
                .error(),
            "invalid args `request` for command `convert_urls_to_epub`: " + error);
        EXPECT_EQ(read_required_argument<std::string>(invocation->arguments, "convert_urls_to_epub", "page"),
                  "\U0001F600");
        // Indexing the arguments directly, without the envelope, must give the same outcome. The
        // optional reader reports the error too: only a missing or null value is empty, not a bad
        // one.
        auto indexed = InvocationArguments::from_text(arguments);
        ASSERT_TRUE(indexed) << indexed.error();
        EXPECT_EQ(read_optional_argument<UrlsRequest>(*indexed, "convert_urls_to_epub", "request").error(),
                  "invalid args `request` for command `convert_urls_to_epub`: " + error);
    }
}

TEST(Invocation, ArgumentsReadByKeyWithWrappedErrors) {
    auto arguments = InvocationArguments::from_text(R"({"limit":null,"isFavorite":"true","settings":[]})");
    ASSERT_TRUE(arguments);
    // A null limit is a successful read of an empty value, so value() may be called on the result.
    EXPECT_EQ(read_optional_argument<std::int64_t>(*arguments, "get_ebooks_library", "limit").value(),
              std::nullopt);
    // The text "true" is not converted to a boolean.
    EXPECT_EQ(read_required_argument<bool>(*arguments, "update_ebook_favorite", "isFavorite").error(),
              "invalid args `isFavorite` for command `update_ebook_favorite`: invalid type: string \"true\", "
              "expected a boolean");
    // An empty array is taken for the array form of the record, so it is told as too short, 0 of
    // 12 elements, and not as a wrong type.
    EXPECT_EQ(read_required_argument<UserSettings>(*arguments, "save_user_settings", "settings").error(),
              "invalid args `settings` for command `save_user_settings`: invalid length 0, expected struct "
              "UserSettings with 12 elements");
    // A required key that is missing has a message naming both command and key, without the type
    // that was expected.
    EXPECT_EQ(
        read_required_argument<std::string>(*arguments, "bring_window_to_front_and_navigate", "page").error(),
        "invalid args `page` for command `bring_window_to_front_and_navigate`: command "
        "bring_window_to_front_and_navigate missing required key page");
    // Text that is not a complete object is refused when indexed, before any argument is asked
    // for.
    EXPECT_FALSE(InvocationArguments::from_text(R"({"a":1)"));
}

}  // namespace
}  // namespace quirevane::records
