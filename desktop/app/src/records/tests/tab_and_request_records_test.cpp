// Tab and image records, the conversion requests, and the body of POST /api/urls.
#include <gtest/gtest.h>

#include <string>

#include "records/conversion_requests.hpp"
#include "records/json/json_io.hpp"
#include "records/tab_info.hpp"

namespace quirevane::records {
namespace {

// Reads tab lists, conversion requests and the URL request body, and checks what is stored, what
// is written back and which error text results. Image cases pass through parse_tab_list inside a
// fixed tab, so they cover the nesting as well. Conversion requests come from a parsed JSON value
// and their errors have no position. The request body tests run from a table and add a layer above
// the record reader: the content type is judged, and a failed read is sorted into an HTTP status
// with a matching prefix.
const std::string required_image = R"("url":"u","alt":"a","width":1,"height":2)";

// The text before the members is 49 characters long, so they start at column 50. The columns
// expected from image cases depend on this; a change to the title, address or content here shifts
// them all.
std::string tab_with_image(const std::string& image_members) {
    return R"([{"title":"T","url":"U","content":"C","images":[{)" + image_members + "}]}]";
}

TEST(ImageInfo, EmptyOptionalMembersAreLeftOutAndPresentEmptyOnesAreWritten) {
    // Absent and null optional members are both left out on writing, whereas an empty string or an
    // empty list counts as present and is kept. The fourth case lists its keys in reverse and
    // comes out in the fixed member order, so the order of the input has no influence.
    const std::pair<std::string, std::string> cases[] = {
        {required_image, R"({"url":"u","alt":"a","width":1,"height":2})"},
        {R"("id":null,"data":null,"binary_data":null,"content_type":null,)" + required_image,
         R"({"url":"u","alt":"a","width":1,"height":2})"},
        {R"("id":"","binary_data":[],)" + required_image,
         R"({"id":"","url":"u","binary_data":[],"alt":"a","width":1,"height":2})"},
        {R"("height":2,"width":1,"content_type":"image/png","alt":"a","binary_data":[137,80,78,71],"data":"d","url":"u","id":"i")",
         R"({"id":"i","url":"u","data":"d","binary_data":[137,80,78,71],"content_type":"image/png","alt":"a","width":1,"height":2})"},
        // A reference to bytes the program holds comes last, after the members the extension sends.
        {R"("binary_ref":"r",)" + required_image,
         R"({"url":"u","alt":"a","width":1,"height":2,"binary_ref":"r"})"},
    };
    for (const auto& [members, written] : cases) {
        auto tabs = parse_tab_list(tab_with_image(members));
        ASSERT_TRUE(tabs) << tabs.error();
        EXPECT_EQ(write_compact(tabs->at(0).images.at(0)), written);
    }
    // The array form holds null in the places of empty optional members.
    auto from_array = parse_tab_list(R"([["T","U","C",[[null,"u",null,null,null,"a",1,2]]]])");
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(write_compact(from_array->at(0).images.at(0)), R"({"url":"u","alt":"a","width":1,"height":2})");
}

TEST(ImageInfo, MemberRulesFromText) {
    // Image bytes must be a list of integers from 0 to 255; a base64 string is refused. An error
    // in a list is reported at the end of the offending element: with members starting at column
    // 50, the list opens at 64 and `256` in `[1,256]` ends at 69. Width follows the u32 range, and
    // 100.0 is refused although it is whole. When several members are missing, as in the last
    // case, the first is named.
    const std::pair<std::string, std::string> cases[] = {
        {R"("binary_data":"iVBORw0=",)" + required_image,
         "invalid type: string \"iVBORw0=\", expected a sequence at line 1 column 73"},
        {R"("binary_data":[1,256],)" + required_image,
         "invalid value: integer `256`, expected u8 at line 1 column 69"},
        {R"("binary_data":[-1],)" + required_image,
         "invalid value: integer `-1`, expected u8 at line 1 column 66"},
        {R"("binary_data":[1.5],)" + required_image,
         "invalid type: floating point `1.5`, expected u8 at line 1 column 67"},
        {R"("url":"u","alt":"a","width":4294967295,"height":0)", ""},
        {R"("url":"u","alt":"a","width":4294967296,"height":0)",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 87"},
        {R"("url":"u","alt":"a","width":-1,"height":0)",
         "invalid value: integer `-1`, expected u32 at line 1 column 79"},
        {R"("url":"u","alt":"a","width":100.0,"height":0)",
         "invalid type: floating point `100.0`, expected u32 at line 1 column 82"},
        {R"("width":1,"height":2)", "missing field `url` at line 1 column 70"},
        {R"("url":"u","alt":"a")", "missing field `width` at line 1 column 69"},
    };
    for (const auto& [members, error] : cases) {
        auto tabs = parse_tab_list(tab_with_image(members));
        if (error.empty()) {
            EXPECT_TRUE(tabs) << tabs.error();
        } else {
            EXPECT_EQ(tabs.error(), error) << members;
        }
    }
}

TEST(TabList, ReadsOnlyAWholeArrayOfTabs) {
    // A map in the place of the list is reported at its opening brace, while a wrong scalar is
    // reported at its last character. The images key is required even for a tab without images,
    // where it holds an empty list. One wrong tab fails the whole list, including the good tab
    // before it.
    const std::pair<std::string, std::string> cases[] = {
        {"[]", ""},
        {" [ ] \n", ""},
        {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
        {"[] x", "trailing characters at line 1 column 4"},
        {R"([{"title":"T","url":"U","content":"C"}])", "missing field `images` at line 1 column 38"},
        {R"([{"title":"T","url":"U","content":"C","images":[]}])", ""},
        {R"([{"title":"T","url":"U","content":"C","images":[]},{"title":1}])",
         "invalid type: integer `1`, expected a string at line 1 column 61"},
    };
    for (const auto& [input, error] : cases) {
        auto tabs = parse_tab_list(input);
        if (error.empty()) {
            EXPECT_TRUE(tabs) << input << ": " << tabs.error();
        } else {
            EXPECT_EQ(tabs.error(), error) << input;
        }
    }
}

TEST(TabList, WrittenListReadsBackEqualAndValueKeysAreSorted) {
    ImageInfo image;
    image.id = "i";
    image.url = "u";
    // The values 0, 127 and 255 would show a byte that is treated as signed or as the end of a
    // text.
    image.binary_data = std::vector<std::uint8_t>{0, 127, 255};
    image.alt = "a";
    ImageInfo bare;
    bare.url = "v";
    // The quote in the title and the letter outside ASCII have to survive escaping and UTF-8
    // handling in both directions.
    std::vector<TabInfo> tabs{{"T\"1", "U", "<p>é</p>", {image, bare}}, {"T2", "U2", "", {}}};
    EXPECT_EQ(parse_tab_list(write_tab_list(tabs)).value(), tabs);
    const auto value = tab_list_to_value(tabs);
    // The second image shows the difference between the kinds of member: its unset id and bytes
    // are left out, while alt, width and height are required and appear with their empty values.
    // Keys are alphabetical because nlohmann::json sorts them, unlike the member order of the
    // written text.
    EXPECT_EQ(
        value.dump(),
        R"([{"content":"<p>é</p>","images":[{"alt":"a","binary_data":[0,127,255],"height":0,"id":"i","url":"u",)"
        R"("width":0},{"alt":"","height":0,"url":"v","width":0}],"title":"T\"1","url":"U"},)"
        R"({"content":"","images":[],"title":"T2","url":"U2"}])");
}

TEST(ConversionRequests, ReadFromTheArgumentValue) {
    const auto pdf = [](const std::string& text) {
        return read_from_value<PdfRequest>(nlohmann::json::parse(text));
    };
    // Leaves out render_formulas, so each case can give it, give it wrongly or omit it.
    const std::string base = R"("pdf_path":"p.pdf","ebook_title":"T","start_page":1,"end_page":2)";
    auto without_author = pdf("{" + base + R"(,"render_formulas":true})");
    ASSERT_TRUE(without_author) << without_author.error();
    EXPECT_EQ(without_author->ebook_author, std::nullopt);
    EXPECT_EQ(without_author->formulas, std::nullopt);
    // An explicit null author reads like an absent one, but an empty formulas list stays a list.
    // The check below keeps that apart from the case above, where no list was given.
    auto empty_formulas = pdf("{" + base + R"(,"render_formulas":true,"ebook_author":null,"formulas":[]})");
    ASSERT_TRUE(empty_formulas) << empty_formulas.error();
    EXPECT_TRUE(empty_formulas->formulas.has_value() && empty_formulas->formulas->empty());

    // The flag has no default, so omitting it is an error, and the string "false" is not
    // converted. The second case lacks both page numbers and names the first. Page numbers written
    // as 1.0 or -1 fail, the one by type and the other by range.
    const std::pair<std::string, std::string> failures[] = {
        {"{" + base + "}", "missing field `render_formulas`"},
        {R"({"pdf_path":"p","ebook_title":"T","render_formulas":true})", "missing field `start_page`"},
        {"{" + base + R"(,"render_formulas":"false"})", "invalid type: string \"false\", expected a boolean"},
        {R"({"pdf_path":"p","ebook_title":"T","start_page":1.0,"end_page":2,"render_formulas":true})",
         "invalid type: floating point `1.0`, expected u32"},
        {R"({"pdf_path":"p","ebook_title":"T","start_page":-1,"end_page":2,"render_formulas":true})",
         "invalid value: integer `-1`, expected u32"},
        {R"("p.pdf")", "invalid type: string \"p.pdf\", expected struct PdfRequest"},
    };
    for (const auto& [input, error] : failures) EXPECT_EQ(pdf(input).error(), error) << input;

    // The rule that image bytes are a list of integers also holds when tabs arrive inside a
    // request.
    auto tabs = read_from_value<TabsRequest>(nlohmann::json::parse(
        R"({"ebook_title":"T","tabs":[{"title":"a","url":"b","content":"c","images":[{"url":"u","alt":"a","width":1,"height":1,"binary_data":"AAE="}]}]})"));
    EXPECT_EQ(tabs.error(), "invalid type: string \"AAE=\", expected a sequence");
    // The array form works for this request too, with the list of addresses first and the title
    // second.
    auto urls = read_from_value<UrlsRequest>(nlohmann::json::parse(R"([["a","b"],"T"])"));
    EXPECT_EQ(urls.value(), (UrlsRequest{{"a", "b"}, "T"}));
}

struct BodyCase {
    std::string content_type;
    std::string body;
    int status;  // 0: accepted
    std::string text;
};

// The body is written as a JSON string, which keeps quotes and an empty body recognizable in the
// output; the content type is printed as it is.
void PrintTo(const BodyCase& c, std::ostream* out) {
    *out << c.content_type << " " << write_compact(c.body);
}

class UrlsRequestBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(UrlsRequestBody, IsAcceptedOrRejectedWithStatusAndText) {
    const auto& c = GetParam();
    auto result = parse_urls_request_body(c.content_type, c.body);
    // Accepted cases share one expected result, so a new case with status 0 must carry the same
    // two addresses and the title "T".
    if (c.status == 0) {
        ASSERT_TRUE(result) << result.error().text;
        EXPECT_EQ(result->urls, (std::vector<std::string>{"https://a.example/", "https://b.example/"}));
        EXPECT_EQ(result->ebook_title, "T");
        return;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().status, c.status);
    EXPECT_EQ(result.error().text, c.text);
}

// This body is 70 characters long, which is why text appended to it is reported at column 71.
const std::string urls_body = R"({"urls":["https://a.example/","https://b.example/"],"ebook_title":"T"})";
// Goes with status 400, for text that is not well-formed JSON or that continues after the record.
const std::string bad_json = "Failed to parse the request body as JSON: ";
// Goes with status 422, for well-formed JSON that does not fit the record. When the error lies
// inside a member, its path follows this prefix, as in `urls[2]: `.
const std::string bad_shape = "Failed to deserialize the JSON body into the target type: ";
const std::string wrong_media = "Expected request with `Content-Type: application/json`";

// The media type is compared without regard to case, parameters after it are ignored, and a
// `+json` suffix is enough if a name stands before the plus. The refused types come with a valid
// body, so the type alone decides. The same reader message can lead to different statuses:
// "trailing characters" is 400 after the complete record but 422 for a surplus element inside
// `[[],"T",5]`, which is still valid JSON. With a comma and no element, `[[],"T",]` is malformed
// and gives 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlsRequestBody,
    ::testing::Values(
        BodyCase{"application/json", urls_body, 0, ""},
        BodyCase{"Application/JSON; charset=utf-8", urls_body, 0, ""},
        BodyCase{"application/vnd.api+json", urls_body, 0, ""},
        BodyCase{"application/json", urls_body + "garbage after the record", 400,
                 bad_json + "trailing characters at line 1 column 71"},
        BodyCase{"application/json", R"([["https://a.example/","https://b.example/"],"T"])", 0, ""},
        BodyCase{"text/plain", urls_body, 415, wrong_media}, BodyCase{"", urls_body, 415, wrong_media},
        BodyCase{"application/jsonx", urls_body, 415, wrong_media},
        BodyCase{"application/+json", urls_body, 415, wrong_media},
        BodyCase{"application/json", "", 400, bad_json + "EOF while parsing a value at line 1 column 0"},
        BodyCase{"application/json", R"({"urls":[)", 400,
                 bad_json + "EOF while parsing a list at line 1 column 9"},
        BodyCase{"application/json", R"({"urls":[],"ebook_title":"T")", 400,
                 bad_json + "EOF while parsing an object at line 1 column 28"},
        BodyCase{"application/json", "{}", 422, bad_shape + "missing field `urls` at line 1 column 2"},
        BodyCase{"application/json", R"({"urls":["a","b",3],"ebook_title":"T"})", 422,
                 bad_shape + "urls[2]: invalid type: integer `3`, expected a string at line 1 column 18"},
        BodyCase{"application/json", R"({"urls":"a","ebook_title":"T"})", 422,
                 bad_shape + "urls: invalid type: string \"a\", expected a sequence at line 1 column 11"},
        BodyCase{"application/json", R"({"urls":[],"urls":[],"ebook_title":"T"})", 422,
                 bad_shape + "duplicate field `urls` at line 1 column 18"},
        BodyCase{"application/json", R"([[],"T",5])", 422,
                 bad_shape + "trailing characters at line 1 column 9"},
        BodyCase{"application/json", R"([[],"T",])", 400, bad_json + "trailing comma at line 1 column 9"},
        BodyCase{"application/json", "5", 422,
                 bad_shape + "invalid type: integer `5`, expected struct UrlsRequest at line 1 column 1"}));

}  // namespace
}  // namespace quirevane::records
