// Replies of the service and the PDF bridge: envelopes, their payloads, OCR and subscription records.
#include <gtest/gtest.h>

#include <string>

#include "error_text.hpp"
#include "records/api_response.hpp"
#include "records/json/json_io.hpp"
#include "records/ocr.hpp"
#include "records/pdf_service.hpp"
#include "records/rss_subscription.hpp"

namespace quirevane::records {
namespace {

using testing::without_position;

// Parses reply bodies through the envelope functions and checks both what is kept and which error
// comes back. An envelope carries a required success flag and optional data; the parse function
// decides the type of that data, and an error inside it fails the whole reply. Data is read by its
// presence alone, whatever success says. Most checks build a body by placing a payload into a
// fixed envelope, then compare the error with its line and column removed, so payloads can change
// length freely. The last tests go the other way and check the JSON that is written for OCR
// results and requests.
TEST(ApiResponse, DataIsReadWheneverPresentAndNotNull) {
    auto only_success = parse_api_response_value(R"({"success":true})");
    ASSERT_TRUE(only_success) << only_success.error();
    EXPECT_FALSE(only_success->data || only_success->error || only_success->message);

    // A null data counts as absent, and the nested value under the unknown key has to be skipped
    // as a whole for the read to reach the closing brace.
    auto skipped = parse_api_response_value(R"({"success":true,"data":null,"extra":[[{"a":[]}],{"b":{}}]})");
    ASSERT_TRUE(skipped) << skipped.error();
    EXPECT_FALSE(skipped->data);

    auto failure = parse_api_response_value(R"({"success":false,"error":null,"message":"m"})");
    ASSERT_TRUE(failure) << failure.error();
    EXPECT_FALSE(failure->error);
    EXPECT_EQ(failure->message, "m");

    // The JSON value false is still data. The test compares the content rather than the truth of
    // the value, because a presence check that looked at the value itself would lose it.
    auto untyped_false = parse_api_response_value(R"({"success":true,"data":false})");
    ASSERT_TRUE(untyped_false) << untyped_false.error();
    EXPECT_EQ(untyped_false->data, nlohmann::json(false));

    // The first null leaves data empty, yet the key has been seen, so the second one is a
    // duplicate. Whether a key was met cannot be derived from whether its member holds something.
    EXPECT_EQ(without_position(parse_api_response_value(R"({"success":true,"data":null,"data":1})").error()),
              "duplicate field `data`");
    EXPECT_EQ(without_position(parse_api_response_value(R"({"data":1})").error()), "missing field `success`");
    EXPECT_EQ(without_position(parse_api_response_value(R"({"success":null})").error()),
              "invalid type: null, expected a boolean");
    // Keys may be left out of the object form, but the array form needs all four places, with null
    // for the empty ones.
    EXPECT_EQ(without_position(parse_api_response_value("[true]").error()),
              "invalid length 1, expected struct ApiResponse with 4 elements");
}

TEST(ApiResponse, PayloadsOfEachReply) {
    // The second case has success false and still fails on its empty data object: a reply that
    // signals failure must either omit data, set it to null or send it complete.
    const std::pair<std::string, std::string> status_cases[] = {
        {R"({"success":true,"data":{"status":"used"}})", ""},
        {R"({"success":false,"data":{}})", "missing field `status`"},
        {R"({"success":true,"data":{"status":null}})", "invalid type: null, expected a string"},
    };
    for (const auto& [body, error] : status_cases) {
        auto reply = parse_magic_link_status_response(body);
        if (error.empty()) {
            // value() throws when the reply is an error, so an unexpected failure ends the test
            // instead of reading a record that is not there.
            EXPECT_EQ(reply.value().data->status, "used");
        } else {
            EXPECT_EQ(without_position(reply.error()), error) << body;
        }
    }

    // AckData has no members: every object and the empty array read, as data present.
    const std::pair<std::string, std::string> ack_cases[] = {
        {"{}", ""},
        {R"({"sent":true,"to":["a"]})", ""},
        {"[]", ""},
        {"[1]", "trailing characters"},
        {R"("ok")", "invalid type: string \"ok\", expected struct AckData"},
        {"7", "invalid type: integer `7`, expected struct AckData"},
    };
    for (const auto& [data, error] : ack_cases) {
        auto reply = parse_magic_link_request_response(R"({"success":true,"data":)" + data + "}");
        if (error.empty()) {
            // Both conditions matter: the reply has to parse, and its data has to be present even
            // though the record inside holds nothing.
            EXPECT_TRUE(reply && reply->data) << data;
        } else {
            EXPECT_EQ(without_position(reply.error()), error) << data;
        }
    }
    // The same surplus element is worded differently from a parsed value, where the length is
    // known, than from text, where the reader meets it as trailing characters.
    auto ack_from_value = read_from_value<AckData>(nlohmann::json::parse("[1]"));
    EXPECT_EQ(ack_from_value.error(), "invalid length 1, expected fewer elements in array");

    // An empty list is present data with no entries, which callers can tell apart from the null
    // below, where there is no list.
    auto empty_list = parse_rss_subscription_list_response(R"({"success":true,"data":[]})");
    EXPECT_TRUE(empty_list.value().data && empty_list->data->empty());
    EXPECT_FALSE(parse_rss_subscription_list_response(R"({"success":true,"data":null})").value().data);
    EXPECT_EQ(without_position(parse_rss_subscription_list_response(R"({"success":true,"data":{}})").error()),
              "invalid type: map, expected a sequence");

    // An absent key and an explicit null give the same result: the settings are present and the
    // address in them is empty.
    for (const char* data : {"{}", R"({"kindle_email":null})"}) {
        auto kindle = parse_kindle_settings_response(std::string(R"({"success":true,"data":)") + data + "}");
        ASSERT_TRUE(kindle && kindle->data) << data;
        EXPECT_FALSE(kindle->data->kindle_email);
    }
    EXPECT_FALSE(parse_kindle_settings_response(R"({"success":true})").value().data);
}

TEST(RssSubscription, MemberTypesAsTheServiceSendsThem) {
    // Holds every required member but id, so that a case can supply id in a form of its own.
    const std::string rest = R"("url":"u","frequency":"daily","schedule_day":-1,"send_to_kindle":1)";
    // The keys arrive in reverse order, while the expected output has a fixed member order. The
    // three optional members the reply lacks are written as null, not left out.
    auto reply = parse_rss_subscription_response(R"({"success":true,"data":{"send_to_kindle":1,"id":3,)"
                                                 R"("schedule_day":-1,"frequency":"daily","url":"u"}})");
    ASSERT_TRUE(reply && reply->data) << reply.error();
    EXPECT_EQ(write_compact(*reply->data),
              R"({"id":3,"url":"u","title":null,"frequency":"daily","schedule_day":-1,"send_to_kindle":1,)"
              R"("next_run_at":null,"last_run_at":null})");

    // "Invalid type" means the wrong kind of JSON value, and "invalid value" an integer outside
    // the range of the member. Thus 12.0 is refused for id although it is whole, and 2147483648 is
    // refused as one above the largest i32. A boolean is not taken as a number either. The last
    // record lacks several members and names id, the first of them.
    const std::pair<std::string, std::string> failures[] = {
        {R"({"id":1,"url":"u","frequency":"f","schedule_day":1,"send_to_kindle":true})",
         "invalid type: boolean `true`, expected i32"},
        {R"({"id":12.0,)" + rest + "}", "invalid type: floating point `12.0`, expected i64"},
        {R"({"id":"12",)" + rest + "}", "invalid type: string \"12\", expected i64"},
        {R"({"id":9223372036854775808,)" + rest + "}",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"id":1,"url":"u","frequency":"f","schedule_day":2147483648,"send_to_kindle":1})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"id":1,)" + rest + R"(,"next_run_at":1700000000})",
         "invalid type: integer `1700000000`, expected a string"},
        {R"({"frequency":"f"})", "missing field `id`"},
    };
    for (const auto& [record, error] : failures) {
        auto result = parse_rss_subscription_response(R"({"success":true,"data":)" + record + "}");
        EXPECT_EQ(without_position(result.error()), error) << record;
    }
    EXPECT_EQ(write_compact(std::vector<RssSubscription>{}), "[]");
}

TEST(PdfServiceEnvelopes, PresignAndTokenReplies) {
    // Both addresses are optional: the null one reads as empty without affecting the other.
    auto presign =
        parse_presign_response(R"({"success":true,"data":{"upload_url":null,"download_url":"d"}})");
    ASSERT_TRUE(presign && presign->data) << presign.error();
    EXPECT_FALSE(presign->data->upload_url);
    EXPECT_EQ(presign->data->download_url, "d");
    // An empty object still counts as data, whereas the null in the second place of the array
    // below does not.
    EXPECT_TRUE(parse_presign_response(R"({"success":true,"data":{}})").value().data);
    EXPECT_FALSE(parse_presign_response(R"([true,null,null,null])").value().data);

    // The members other than token and expires_at, kept apart so that the cases can vary those
    // two.
    const std::string token_rest = R"("issued_at":1,"nonce":"n","algorithm":"a")";
    const auto token = [&](const std::string& payload) {
        return parse_pdf_token_response(R"({"success":true,"data":)" + payload + "}");
    };
    // The largest u64 must come through exactly; a double cannot hold it and would round it to
    // 18446744073709551616. The unknown member after it is skipped.
    EXPECT_EQ(token(R"({"token":"t","expires_at":18446744073709551615,)" + token_rest + R"(,"x":{"y":[]}})")
                  .value()
                  .data->expires_at,
              18446744073709551615u);
    // An exponent makes a number floating point, so 1e3 is refused and shown as 1000.0. The
    // integer -5 has the right kind but lies outside the range. The fourth payload lacks both
    // token and nonce, and token is named.
    const std::pair<std::string, std::string> failures[] = {
        {R"({"token":"t","expires_at":1e3,)" + token_rest + "}",
         "invalid type: floating point `1000.0`, expected u64"},
        {R"({"token":"t","expires_at":-5,)" + token_rest + "}", "invalid value: integer `-5`, expected u64"},
        {R"({"token":"t","expires_at":"5",)" + token_rest + "}", "invalid type: string \"5\", expected u64"},
        {R"({"expires_at":1,"issued_at":1,"algorithm":"a"})", "missing field `token`"},
        {"7", "invalid type: integer `7`, expected struct WorkerTokenData"},
    };
    for (const auto& [payload, error] : failures) EXPECT_EQ(without_position(token(payload).error()), error);
    // The unary plus turns each lambda into a plain function pointer. The braced list needs one
    // common element type, and three lambdas would have three different ones.
    for (const auto& read : {+[](std::string_view b) { return parse_presign_response(b).error(); },
                             +[](std::string_view b) { return parse_pdf_token_response(b).error(); },
                             +[](std::string_view b) { return parse_ocr_bridge_response(b).error(); }}) {
        EXPECT_EQ(without_position(read(R"({"data":null,"error":"e"})")), "missing field `success`");
    }
}

TEST(PdfServiceEnvelopes, BridgeReplyHasThreeMembersAndReadsItsPagesWhole) {
    // The key "message" is not a member of this envelope and is skipped as unknown, which is why
    // the array form below takes three places and calls a fourth one trailing.
    auto reply = parse_ocr_bridge_response(R"({"success":false,"error":"e","message":"m"})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->error, "e");
    EXPECT_FALSE(parse_ocr_bridge_response("[true,null,null]").value().data);
    EXPECT_EQ(without_position(parse_ocr_bridge_response("[true,null,null,null]").error()),
              "trailing characters");
    // One page without markdown rejects the whole reply, even with success false; no partly read
    // pages are returned.
    EXPECT_EQ(without_position(
                  parse_ocr_bridge_response(R"({"success":false,"data":{"pages":[{"index":0}]}})").error()),
              "missing field `markdown`");
    EXPECT_EQ(without_position(parse_ocr_bridge_response(R"({"success":true,"data":{"pages":7}})").error()),
              "invalid type: integer `7`, expected a sequence");
    // An array in the place of a record is read as its array form, so `[]` is a response lacking
    // its one element, not an empty list of pages.
    EXPECT_EQ(without_position(parse_ocr_bridge_response(R"({"success":true,"data":[]})").error()),
              "invalid length 0, expected struct MistralOcrResponse with 1 element");
}

// Puts one page through the real envelope, so the cases below also show that an error deep in the
// pages reaches the caller with its text unchanged.
std::expected<BridgeApiEnvelope, std::string> ocr_reply_with_page(const std::string& page) {
    return parse_ocr_bridge_response(R"({"success":true,"data":{"pages":[)" + page + "]}}");
}

TEST(OcrRecords, PagesAndImages) {
    // The first two coordinates are the limits of i32 and must be accepted. The members id and
    // image_base64 are left out so that cases can add or omit them.
    const std::string image =
        R"("top_left_x":-2147483648,"top_left_y":2147483647,"bottom_right_x":0,"bottom_right_y":0)";
    // Images may be missing, in the object form or at the end of the array form, but may not be
    // null. Index is a u32, so 4294967295 passes and 4294967296 does not. A wrong value is
    // reported as soon as it is met: the image with top_left_x 2147483648 also lacks members, yet
    // the range error wins.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"index":0,"markdown":"m"})", ""},
        {R"([4294967295,"m"])", ""},
        {R"({"index":0,"markdown":"m","images":[{"id":"i",)" + image +
             R"(,"image_base64":"QQ=="}],"z":[{}]})",
         ""},
        {"[0]", "invalid length 1, expected struct MistralPage with 3 elements"},
        {R"({"index":0,"markdown":"m","images":null})", "invalid type: null, expected a sequence"},
        {R"({"index":4294967296,"markdown":"m"})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"index":-1,"markdown":"m"})", "invalid value: integer `-1`, expected u32"},
        {R"({"index":0,"markdown":"m","images":[{"id":"i",)" + image + "}]}", "missing field `image_base64`"},
        {R"({"index":0,"markdown":"m","images":[{"top_left_x":1}]})", "missing field `id`"},
        {R"({"index":0,"markdown":"m","images":[{"id":"i","top_left_x":2147483648}]})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"index":0,"markdown":"m","images":[{"id":"i","top_left_x":12.5}]})",
         "invalid type: floating point `12.5`, expected i32"},
    };
    for (const auto& [page, error] : cases) {
        auto reply = ocr_reply_with_page(page);
        if (error.empty()) {
            EXPECT_TRUE(reply) << page << ": " << reply.error();
        } else {
            EXPECT_EQ(without_position(reply.error()), error) << page;
        }
    }
}

TEST(OcrRecords, DumpIsPrettyWithEveryKey) {
    EXPECT_EQ(write_pretty(MistralOcrResponse{}), "{\n  \"pages\": []\n}");
    // One page without images and one with a single image cover both the empty and the filled form
    // of the nested list.
    MistralOcrResponse response{{{0, "# A", {}}, {1, "b", {{"img-0", -1, 2, 3, 4, "QQ=="}}}}};
    // The layout is two spaces a level, an empty list stays on one line as `[]` with its key kept,
    // and no line break follows the last brace.
    EXPECT_EQ(write_pretty(response),
              "{\n  \"pages\": [\n    {\n      \"index\": 0,\n      \"markdown\": \"# A\",\n      "
              "\"images\": []\n    },\n"
              "    {\n      \"index\": 1,\n      \"markdown\": \"b\",\n      \"images\": [\n        {\n"
              "          \"id\": \"img-0\",\n          \"top_left_x\": -1,\n          \"top_left_y\": 2,\n"
              "          \"bottom_right_x\": 3,\n          \"bottom_right_y\": 4,\n          "
              "\"image_base64\": \"QQ==\"\n"
              "        }\n      ]\n    }\n  ]\n}");
    // The indented text is placed inside a compact envelope, so this also shows that whitespace
    // between tokens has no effect. The comparison fails too if data comes back empty.
    auto reread = parse_ocr_bridge_response(R"({"success":true,"data":)" + write_pretty(response) + "}");
    EXPECT_EQ(reread.value().data, response);
}

TEST(OcrRecords, BridgeRequestBody) {
    // Page numbers are given from 1 with both ends included and are sent from 0, so pages 1 to 2
    // become [0,1]. The expected text also fixes the order of the members.
    EXPECT_EQ(
        write_compact(make_ocr_bridge_request("https://r/x?sig=1", 1, 2, true)),
        R"({"resource_url":"https://r/x?sig=1","pages":[0,1],"include_images":true,"model":"default"})");
    EXPECT_EQ(make_ocr_bridge_request("u", 1, 1, false).pages, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(make_ocr_bridge_request("u", 3, 5, false).pages, (std::vector<std::uint32_t>{2, 3, 4}));
    // The range ends on the largest u32. A 32-bit counter that runs until it exceeds the last page
    // would wrap to 0 and never finish, so the end of the range needs care in any rewrite.
    EXPECT_EQ(make_ocr_bridge_request("u", 4294967295u, 4294967295u, false).pages,
              (std::vector<std::uint32_t>{4294967294u}));
    // The token request sends the same members as a generic object, keys in alphabetical order.
    EXPECT_EQ(to_value(make_ocr_bridge_request("u", 1, 1, false)).dump(),
              R"({"include_images":false,"model":"default","pages":[0],"resource_url":"u"})");
}

}  // namespace
}  // namespace quirevane::records
