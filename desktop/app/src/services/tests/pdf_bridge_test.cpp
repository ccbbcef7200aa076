/*
 * Checks an OCR request that takes two calls: the service issues a token for the document and
 * pages, and the bridge then does the work with that token. Two fake servers return canned replies
 * and record what they were sent, so replies must be registered before the request is made. A
 * failure in the first call ends the request. Errors come back as Api, Parse or Network, depending
 * on whether a server refused, sent something unreadable or could not be reached.
 */
#include "services/pdf_bridge.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fake_service.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "temporary_home.hpp"

namespace quirevane::services {
namespace {

using infrastructure::AppErrorKind;
using test_support::CannedReply;
using test_support::FakeService;

// The token value here must reappear in the Authorization header of the bridge request.
constexpr char token_reply[] =
    R"({"success":true,"data":{"token":"pdf-token","expires_at":2,"issued_at":1,"nonce":"n","algorithm":"HS256"}})";
// In a raw string \n stays two characters, a JSON escape; parsing turns it into the line break
// that the test expects in the markdown.
constexpr char ocr_reply[] =
    R"({"success":true,"data":{"pages":[{"index":2,"markdown":"# One\n\nText","images":[]}]}})";

class OcrRequestTest : public ::testing::Test {
protected:
    // Members are built in order and destroyed in reverse, so the temporary home is in place
    // before the servers start and outlasts them.
    test_support::TemporaryHome home;
    FakeService service;
    // A server of its own, so the recorded requests show which side received which header.
    FakeService bridge;

    // The bases end in one and two slashes on purpose. The paths must still come out as
    // "/api/pdf/token" and "/api/ocr", so trailing slashes have to be trimmed.
    OcrSettings settings() const { return {service.base_url() + "/", bridge.base_url() + "//", 5, true}; }
    const std::vector<std::uint32_t> pages{2, 3, 4};

    std::expected<records::MistralOcrResponse, AppError> request(
        std::optional<std::string> token = std::nullopt) {
        return request_ocr("https://r2.example/pdfs/a.pdf?sig=1", pages, token, settings());
    }
};

TEST_F(OcrRequestTest, TokenThenBridgeWithTheirExactBodiesAndHeaders) {
    service.reply("POST", "/api/pdf/token", CannedReply(200, token_reply));
    bridge.reply("POST", "/api/ocr", CannedReply(200, ocr_reply));
    auto ocr = request(std::string("session"));
    ASSERT_TRUE(ocr) << app_error_message(ocr.error());
    ASSERT_EQ(ocr->pages.size(), 1U);
    EXPECT_EQ(ocr->pages[0].markdown, "# One\n\nText");

    const auto token_request = service.requests().at(0);
    EXPECT_EQ(token_request.path, "/api/pdf/token");
    // Both bodies hold the same four fields in a different order, alphabetical here and starting
    // with resource_url for the bridge. They are compared as text, so reordering the fields breaks
    // the test.
    EXPECT_EQ(
        token_request.body,
        R"({"include_images":true,"model":"default","pages":[2,3,4],"resource_url":"https://r2.example/pdfs/a.pdf?sig=1"})");
    EXPECT_EQ(token_request.header("Authorization"), "Bearer session");
    // The id is not fixed by the test, so its length is checked instead of its value.
    EXPECT_EQ(token_request.header("X-Device-ID").size(), 32U);

    const auto ocr_request = bridge.requests().at(0);
    EXPECT_EQ(
        ocr_request.body,
        R"({"resource_url":"https://r2.example/pdfs/a.pdf?sig=1","pages":[2,3,4],"include_images":true,"model":"default"})");
    // The bridge sees the issued token and neither the session nor the device id.
    EXPECT_EQ(ocr_request.header("Authorization"), "Bearer pdf-token");
    EXPECT_EQ(ocr_request.header("Content-Type"), "application/json");
    EXPECT_FALSE(ocr_request.has_header("X-Device-ID"));
}

TEST_F(OcrRequestTest, WithoutASessionTheTokenRequestCarriesNoAuthorization) {
    service.reply("POST", "/api/pdf/token", CannedReply(200, token_reply));
    bridge.reply("POST", "/api/ocr", CannedReply(200, ocr_reply));
    ASSERT_TRUE(request());
    // Without a session the header is left out entirely, not sent with an empty value.
    EXPECT_FALSE(service.requests().at(0).has_header("Authorization"));
    EXPECT_EQ(bridge.requests().at(0).header("Authorization"), "Bearer pdf-token");
}

// Rows in which the token call fails leave the bridge reply at its default, since that call is not
// reached.
struct ReplyCase {
    std::string name;
    CannedReply token;
    CannedReply ocr;
    AppError expected;  // a detail ending in ": " is a beginning
};

TEST_F(OcrRequestTest, EveryReplyRuleOfTokenAndBridge) {
    const CannedReply good_token(200, token_reply);
    // The success flag decides, not the status: 200 with false is still a refusal. For the token,
    // "error" comes before "message", so the row with both gives "e", and the status text is the
    // last resort. The body is parsed before the status is used, so a 502 with HTML is a Parse
    // error. {"success":true} is an envelope without data and gives Api, while {"pages":[]} is no
    // envelope and gives Parse.
    const std::vector<ReplyCase> cases = {
        {"token refused without text",
         {200, R"({"success":false})"},
         {},
         {AppErrorKind::Api, "Worker token request failed with status 200 OK"}},
        {"token refused with a message",
         {403, R"({"success":false,"message":"not signed in"})"},
         {},
         {AppErrorKind::Api, "not signed in"}},
        {"token refused with an error",
         {403, R"({"success":false,"error":"e","message":"m"})"},
         {},
         {AppErrorKind::Api, "e"}},
        {"token without data",
         {200, R"({"success":true})"},
         {},
         {AppErrorKind::Api, "Worker token response missing data field"}},
        {"token as HTML",
         {502, "<html/>", "text/html"},
         {},
         {AppErrorKind::Parse, "Failed to parse PDF token response: "}},
        {"bridge refusal with an error",
         good_token,
         {502, R"({"success":false,"error":"bridge busy"})"},
         {AppErrorKind::Api, "bridge busy"}},
        {"bridge refusal without an error",
         good_token,
         {500, R"({"success":false})"},
         {AppErrorKind::Api, "OCR bridge request failed with status 500 Internal Server Error"}},
        {"bridge success without data",
         good_token,
         {200, R"({"success":true})"},
         {AppErrorKind::Api, "OCR bridge response missing data field"}},
        {"bridge reply not an envelope",
         good_token,
         {200, R"({"pages":[]})"},
         {AppErrorKind::Parse, "Failed to parse OCR bridge response: "}},
    };
    for (const auto& c : cases) {
        // The servers live through the whole loop, so each row's reply has to take the place of
        // the previous one.
        service.reply("POST", "/api/pdf/token", c.token);
        bridge.reply("POST", "/api/ocr", c.ocr);
        auto ocr = request();
        ASSERT_FALSE(ocr) << c.name;
        EXPECT_EQ(ocr.error().kind, c.expected.kind) << c.name;
        // The parser's own wording follows the colon, so it is left out of the comparison.
        if (c.expected.detail.ends_with(": "))
            EXPECT_TRUE(ocr.error().detail.starts_with(c.expected.detail))
                << c.name << ": " << ocr.error().detail;
        else
            EXPECT_EQ(ocr.error().detail, c.expected.detail) << c.name;
    }
}

TEST_F(OcrRequestTest, AnUnreachableBridgeIsANetworkError) {
    // The token call succeeds, so the error can only come from the second call.
    service.reply("POST", "/api/pdf/token", CannedReply(200, token_reply));
    OcrSettings unreachable = settings();
    // Nothing is expected to listen on port 1 of the loopback address, so connecting fails without
    // reaching an outside network.
    unreachable.bridge_base = "http://127.0.0.1:1";
    auto ocr = request_ocr("https://r2.example/a", pages, std::nullopt, unreachable);
    ASSERT_FALSE(ocr);
    EXPECT_EQ(ocr.error().kind, AppErrorKind::Network);
    EXPECT_TRUE(ocr.error().detail.starts_with("Failed to call OCR bridge: ")) << ocr.error().detail;
}

TEST_F(OcrRequestTest, TheLoggedPreviewEndsOnACharacterBoundary) {
    // Byte 500 falls inside the two-byte "é".
    const std::string prefix = R"({"success":false,"error":")";
    // The prefix is 26 bytes, so 473 letters bring the text to 499, and "é" takes offsets 499 and
    // 500. A cut after 500 bytes would keep half of it, so the preview must stop at 499. The whole
    // body is 603 bytes.
    const std::string body =
        prefix + std::string(499 - prefix.size(), 'a') + "\xC3\xA9" + std::string(100, 'b') + "\"}";
    service.reply("POST", "/api/pdf/token", CannedReply(200, token_reply));
    bridge.reply("POST", "/api/ocr", CannedReply(500, body));
    // Must exist before the request, or the record would be missed.
    test_support::LogCapture capture(infrastructure::log_target("quirevane::services::pdf_bridge"));
    ASSERT_FALSE(request());
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1U);
    // The logged length is that of the full body, 603, although the preview is shorter.
    const std::string expected = "OCR bridge response status=500, body_len=" + std::to_string(body.size()) +
                                 ", preview=" + body.substr(0, 499);
    EXPECT_EQ(records[0].message, expected);
}

}  // namespace
}  // namespace quirevane::services
