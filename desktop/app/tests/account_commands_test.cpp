/*
 * Runs the account commands through the dispatcher against a fake HTTP service and checks both
 * sides: the answer the page gets and the request the service received. A test registers canned
 * replies, invokes commands by name with JSON arguments, then reads the recorded requests in
 * order. The fixture's auth manager decides which address and which installation id the commands
 * use, and tests swap it to cover a missing id, a refused connection or a placeholder address. A
 * shared table of replies holds the online commands to the same rule for turning replies into
 * errors.
 */
#include "commands/account_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "auth/auth.hpp"
#include "commands/app_commands.hpp"
#include "common/base64.hpp"
#include "fake_service.hpp"
#include "invocation_text.hpp"
#include "scratch_folder.hpp"
#include "temporary_home.hpp"

namespace quirevane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::CannedReply;
using test_support::FakeService;
using namespace std::chrono_literals;

constexpr char kDeviceId[] = "0123456789abcdef0123456789abcdef";

// Serves both as the service's data and as the expected answer, so its key order is the order in
// which the commands write a record. Changing the order here breaks the exact text comparisons.
const std::string kRecordA =
    R"({"id":7,"url":"https://feeds.example/a.xml","title":"A","frequency":"weekly","schedule_day":0,)"
    R"("send_to_kindle":1,"next_run_at":"2026-01-01T00:00:00Z","last_run_at":null})";
// The counterpart with a negative id and schedule day, and with null in the fields that may be
// empty.
const std::string kRecordB =
    R"({"id":-3,"url":"https://feeds.example/b.xml","title":null,"frequency":"daily","schedule_day":-1,)"
    R"("send_to_kindle":0,"next_run_at":null,"last_run_at":null})";

class AccountCommands : public ::testing::Test {
protected:
    test_support::TemporaryHome home;
    FakeService service;
    // The dispatcher below holds this object's address, so the run time has to be declared before
    // it: members are destroyed in reverse order, and the dispatcher goes first.
    infrastructure::Runtime runtime{4};
    Dispatcher dispatcher{{}, {}, &runtime};

    void SetUp() override {
        commands::register_account_commands(dispatcher.commands);
        // The app commands are needed too: the large-book test asks for the app version while its
        // deliveries are pending.
        commands::register_app_commands(dispatcher.commands);
        use_service(service.base_url(), kDeviceId);
    }

    // Puts a new auth manager in place of the current one, so commands invoked afterwards use the
    // given address and id. Passing no id stands for an installation that has none. Requests
    // already recorded by the fake service stay, since the service itself is untouched.
    void use_service(const std::string& base_address, std::optional<std::string> device_id) {
        dispatcher.states.auth_manager =
            std::make_shared<auth::AuthManager>(services::WorkerClient{.base_address = base_address,
                                                                       .device_id = std::move(device_id),
                                                                       .http = services::HttpClient(60s)});
    }

    // The outcome holds the command's JSON text on success, so a string answer includes its
    // quotes, and the plain error text on failure.
    CommandOutcome invoke(std::string_view name, const json& arguments = json::object()) {
        return testing::invoke_command(dispatcher, name, arguments);
    }

    fs::path write_book(const std::string& name, const std::string& bytes) const {
        const fs::path path = home.path() / name;
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file is closed before a command reads it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // One command against every branch of the reply rule, the answer being `wording` (empty for
    // the bare display) followed by the error's display.
    void expect_reply_rule(const std::string& command, const json& arguments, const std::string& method,
                           const std::string& path, const std::string& wording) {
        const std::string lead = wording.empty() ? "" : wording + ": ";
        struct Case {
            CannedReply reply;
            std::string answer;  // an answer ending in a blank is a beginning
        };
        // With a 200 status the body must be JSON, report success and hold data that is not null.
        // With an error status the service's own error text wins if the JSON has one; otherwise
        // the status line is shown, followed by the body only when that is not JSON. So a 404 with
        // "Not found" ends in "HTTP 404 Not Found: Not found", while a 500 with {"success":false}
        // ends after the status line. An error status stays an error even when the body claims
        // success.
        const std::vector<Case> cases = {
            {{200, "not json", "text/plain"}, "Parse Error: JSON parse error: "},
            {{200, R"({"success":true})"}, "API Error: No data in response"},
            {{200, R"({"success":true,"data":null,"message":"ok"})"}, "API Error: No data in response"},
            {{200, R"({"success":false,"error":"kindle_not_configured"})"},
             "API Error: kindle_not_configured"},
            {{200, R"({"success":false})"}, "API Error: Unknown error"},
            {{204, ""}, "Parse Error: JSON parse error: "},
            {{404, "Not found", "text/plain"}, "API Error: HTTP 404 Not Found: Not found"},
            {{502, "<html>gateway</html>", "text/html"},
             "API Error: HTTP 502 Bad Gateway: <html>gateway</html>"},
            {{400, R"({"success":false,"error":"bad_request"})"}, "API Error: bad_request"},
            {{500, R"({"success":false})"}, "API Error: HTTP 500 Internal Server Error"},
            {{400, R"({"success":true,"data":null})"}, "API Error: HTTP 400 Bad Request"},
        };
        for (const auto& [reply, answer] : cases) {
            SCOPED_TRACE(command + " " + std::to_string(reply.status) + " " + reply.body);
            // The loop needs the newest reply for a method and path to take over from the one
            // before it.
            service.reply(method, path, reply);
            expect_answer(invoke(command, arguments), lead + answer);
        }
        // Nothing is expected to listen on port 1 of the loopback address, so connecting fails and
        // the network branch is reached without leaving the machine.
        use_service("http://127.0.0.1:1", kDeviceId);
        expect_answer(invoke(command, arguments), lead + "Network Error: ");
        // Callers run this check several times in one test, so the working address has to be back
        // in place for the next command.
        use_service(service.base_url(), kDeviceId);
    }

    // Compares the whole error text, unless the expected text ends in a blank: then it is only a
    // beginning, and something must follow it. That keeps a parser's own wording out of the tests
    // while still demanding that there is some. A failed assertion here leaves this helper only;
    // the calling test goes on.
    static void expect_answer(const CommandOutcome& outcome, const std::string& answer) {
        ASSERT_FALSE(outcome) << *outcome;
        if (answer.ends_with(' ')) {
            EXPECT_TRUE(outcome.error().starts_with(answer)) << outcome.error();
            EXPECT_GT(outcome.error().size(), answer.size());
        } else {
            EXPECT_EQ(outcome.error(), answer);
        }
    }

    test_support::RecordedRequest only_request() const {
        const auto requests = service.requests();
        // A fatal assertion cannot be used in a function that returns a value. The check therefore
        // only records the failure, and the next line gives an empty request rather than calling
        // back() on an empty list.
        EXPECT_EQ(requests.size(), 1U);
        return requests.empty() ? test_support::RecordedRequest{} : requests.back();
    }
};

// The id header must be absent, not merely empty, when the installation has no id. The commands
// tested here send no Authorization header either way.
void expect_json_headers(const test_support::RecordedRequest& request, bool with_id = true) {
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.has_header("X-Device-ID"), with_id);
    if (with_id) EXPECT_EQ(request.header("X-Device-ID"), kDeviceId);
    EXPECT_FALSE(request.has_header("Authorization"));
}

// A GET request carries no body, so it must not declare a content type. The id travels in the same
// header as for the JSON requests.
void expect_get_headers(const test_support::RecordedRequest& request, bool with_id = true) {
    EXPECT_FALSE(request.has_header("Content-Type"));
    EXPECT_EQ(request.has_header("X-Device-ID"), with_id);
    EXPECT_FALSE(request.has_header("Authorization"));
    EXPECT_EQ(request.body, "");
}

// Sign-in by magic link.

TEST_F(AccountCommands, MagicLinkRequestSendsAFreshTokenAndReturnsIt) {
    service.reply("POST", "/api/auth/magic-link/request", {200, R"({"success":true,"data":{"sent":true}})"});
    const auto first = invoke("request_magic_link", {{"email", "  me@example.com "}});
    const auto second = invoke("request_magic_link", {{"email", ""}});
    ASSERT_TRUE(first && second);
    // The quotes belong to the pattern because the answer is JSON text. The token is 64 lowercase
    // hexadecimal digits, which is 32 bytes.
    const std::regex token_form(R"("[0-9a-f]{64}")");
    EXPECT_TRUE(std::regex_match(*first, token_form)) << *first;
    EXPECT_TRUE(std::regex_match(*second, token_form)) << *second;
    EXPECT_NE(*first, *second);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].method, "POST");
    // The answer still has its JSON quotes, so it can be placed in the expected body as it is.
    // This shows that the token returned to the page is the one sent to the service. The blanks
    // around the address show that it is not trimmed.
    EXPECT_EQ(requests[0].body, R"({"email":"  me@example.com ","token":)" + *first + "}");
    EXPECT_EQ(requests[1].body, R"({"email":"","token":)" + *second + "}");
    expect_json_headers(requests[0]);
}

TEST_F(AccountCommands, MagicLinkStatusPassesTheTextThrough) {
    service.reply("GET", "/api/auth/magic-link/status",
                  {200, R"({"success":true,"data":{"status":"über used"}})"});
    EXPECT_EQ(invoke("check_magic_link_status", {{"token", "a b+c/d"}}), "\"über used\"");
    const auto request = only_request();
    // The query uses form encoding: a blank becomes "+", so a real plus sign has to become "%2B"
    // to stay distinguishable, and the slash becomes "%2F".
    EXPECT_EQ(request.query, "token=a+b%2Bc%2Fd");
    expect_get_headers(request);
}

TEST_F(AccountCommands, MagicLinkWithoutAnInstallationId) {
    use_service(service.base_url(), std::nullopt);
    // An empty array is enough as data here: the command needs data that is not null, but does not
    // look inside it.
    service.reply("POST", "/api/auth/magic-link/request", {200, R"({"success":true,"data":[]})"});
    service.reply("GET", "/api/auth/magic-link/status",
                  {200, R"({"success":true,"data":{"status":"expired"}})"});
    ASSERT_TRUE(invoke("request_magic_link", {{"email", "me@example.com"}}));
    EXPECT_EQ(invoke("check_magic_link_status", {{"token", "t"}}), "\"expired\"");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2U);
    expect_json_headers(requests[0], false);
    // The magic-link request leaves the key out entirely, unlike the RSS and Kindle bodies, which
    // send a null device_id.
    EXPECT_EQ(requests[0].body.find("device_id"), std::string::npos);
    expect_get_headers(requests[1], false);
}

TEST_F(AccountCommands, MagicLinkReplyRule) {
    expect_reply_rule("request_magic_link", {{"email", "me@example.com"}}, "POST",
                      "/api/auth/magic-link/request", "Failed to request magic link");
    expect_reply_rule("check_magic_link_status", {{"token", "t"}}, "GET", "/api/auth/magic-link/status",
                      "Failed to check magic link status");
    // Here data is present but lacks the expected member, which counts as a parse error and not as
    // missing data. The blank ending the expected text leaves the rest of the parser's message
    // open.
    service.reply("GET", "/api/auth/magic-link/status", {200, R"({"success":true,"data":{"state":"used"}})"});
    expect_answer(
        invoke("check_magic_link_status", {{"token", "t"}}),
        "Failed to check magic link status: Parse Error: JSON parse error: missing field `status` ");
}

// RSS subscriptions.

TEST_F(AccountCommands, RssListAnswersTheRecordsInTheServicesOrder) {
    // Cutting the closing brace off the first record makes room for an unknown "owner" member. The
    // second record has its keys in another order and lacks title, next_run_at and last_run_at.
    // The answer must drop the unknown member, restore the fixed key order and write null for the
    // missing ones.
    service.reply(
        "GET", "/api/rss/subscriptions",
        {200, R"({"success":true,"data":[)" + kRecordA.substr(0, kRecordA.size() - 1) +
                  R"(,"owner":"x"},{"send_to_kindle":0,"id":-3,"url":"https://feeds.example/b.xml",)"
                  R"("frequency":"daily","schedule_day":-1}]})"});
    EXPECT_EQ(invoke("list_rss_subscriptions"), "[" + kRecordA + "," + kRecordB + "]");
    const auto request = only_request();
    EXPECT_EQ(request.query, std::string("device_id=") + kDeviceId);
    expect_get_headers(request);

    service.reply("GET", "/api/rss/subscriptions", {200, R"({"success":true,"data":[]})"});
    EXPECT_EQ(invoke("list_rss_subscriptions"), "[]");
}

TEST_F(AccountCommands, RssListOfABadRecordFailsWhole) {
    // The first record has no url; the second gives send_to_kindle as a boolean where records
    // carry a number. A good record stands before each, and it must not be returned on its own.
    for (const std::string record :
         {R"({"id":1,"frequency":"daily","schedule_day":0,"send_to_kindle":0})",
          R"({"id":1,"url":"u","frequency":"daily","schedule_day":0,"send_to_kindle":true})"}) {
        service.reply("GET", "/api/rss/subscriptions",
                      {200, R"({"success":true,"data":[)" + kRecordA + "," + record + "]}"});
        expect_answer(invoke("list_rss_subscriptions"), "Parse Error: JSON parse error: ");
    }
}

TEST_F(AccountCommands, RssAdditionBodiesAndResult) {
    // Status 201 has to count as success just as 200 does.
    service.reply("POST", "/api/rss/subscriptions", {201, R"({"success":true,"data":)" + kRecordA + "}"});
    const json base = {{"sendToKindle", true},
                       {"scheduleDay", 0},
                       {"frequency", "weekly"},
                       {"url", "https://feeds.example/a.xml"}};
    json with_null_title = base;
    with_null_title["title"] = nullptr;
    json with_empty_title = base;
    with_empty_title["title"] = "";
    // An absent title and a null title both reach the service as null, while an empty title stays
    // an empty string. The expected bodies below keep the two apart.
    for (const json& arguments : {base, with_null_title, with_empty_title}) {
        EXPECT_EQ(invoke("add_rss_subscription", arguments), kRecordA);
    }
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3U);
    // Body keys are in alphabetical order whatever the order of the arguments, and title and url
    // come last, so the varying part can simply be appended to this common beginning.
    const std::string head = std::string(R"({"device_id":")") + kDeviceId +
                             R"(","frequency":"weekly","schedule_day":0,"send_to_kindle":true,"title":)";
    EXPECT_EQ(requests[0].body, head + R"(null,"url":"https://feeds.example/a.xml"})");
    EXPECT_EQ(requests[1].body, head + R"(null,"url":"https://feeds.example/a.xml"})");
    EXPECT_EQ(requests[2].body, head + R"("","url":"https://feeds.example/a.xml"})");
    EXPECT_EQ(requests[0].path, "/api/rss/subscriptions");
    expect_json_headers(requests[0]);
}

TEST_F(AccountCommands, RssChangeAndRemovalAnswerNull) {
    service.reply("PATCH", "/api/rss/subscriptions/-3", {200, R"({"success":true,"data":{}})"});
    // This id is 2^53 + 1, the first positive whole number a double cannot hold. If the id passed
    // through floating point it would become 9007199254740992 and the request would miss this
    // path. The data value 0 also shows that anything but null counts as data.
    service.reply("DELETE", "/api/rss/subscriptions/9007199254740993", {200, R"({"success":true,"data":0})"});
    // A negative id must survive in the path, and 2147483647 is the largest schedule day that fits
    // in 32 bits.
    EXPECT_EQ(
        invoke("update_rss_subscription",
               {{"id", -3}, {"frequency", "daily"}, {"scheduleDay", 2147483647}, {"sendToKindle", false}}),
        "null");
    EXPECT_EQ(invoke("remove_rss_subscription", {{"id", 9007199254740993LL}}), "null");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].method, "PATCH");
    EXPECT_EQ(requests[0].body,
              std::string(R"({"device_id":")") + kDeviceId +
                  R"(","frequency":"daily","schedule_day":2147483647,"send_to_kindle":false})");
    EXPECT_EQ(requests[1].method, "DELETE");
    // The removal also carries a body, since that is where the device id goes.
    EXPECT_EQ(requests[1].body, std::string(R"({"device_id":")") + kDeviceId + R"("})");
    expect_json_headers(requests[0]);
    expect_json_headers(requests[1]);

    // A success message does not replace data: without it, even a command that answers null
    // reports an error.
    service.reply("PATCH", "/api/rss/subscriptions/-3", {200, R"({"success":true,"message":"done"})"});
    expect_answer(invoke("update_rss_subscription",
                         {{"id", -3}, {"frequency", "daily"}, {"scheduleDay", 1}, {"sendToKindle", true}}),
                  "API Error: No data in response");
}

TEST_F(AccountCommands, RssWithoutAnInstallationId) {
    use_service(service.base_url(), std::nullopt);
    service.reply("GET", "/api/rss/subscriptions", {200, R"({"success":true,"data":[]})"});
    service.reply("POST", "/api/rss/subscriptions", {200, R"({"success":true,"data":)" + kRecordB + "}"});
    service.reply("PATCH", "/api/rss/subscriptions/1", {200, R"({"success":true,"data":{}})"});
    service.reply("DELETE", "/api/rss/subscriptions/1", {200, R"({"success":true,"data":{}})"});
    ASSERT_TRUE(invoke("list_rss_subscriptions"));
    ASSERT_TRUE(invoke("add_rss_subscription",
                       {{"url", "u"}, {"frequency", "f"}, {"scheduleDay", 1}, {"sendToKindle", false}}));
    ASSERT_TRUE(invoke("update_rss_subscription",
                       {{"id", 1}, {"frequency", "f"}, {"scheduleDay", 1}, {"sendToKindle", false}}));
    ASSERT_TRUE(invoke("remove_rss_subscription", {{"id", 1}}));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 4U);
    // Without an id the query keeps its key with an empty value, while the bodies below send null.
    // The header is left out in both cases.
    EXPECT_EQ(requests[0].query, "device_id=");
    expect_get_headers(requests[0], false);
    EXPECT_EQ(
        requests[1].body,
        R"({"device_id":null,"frequency":"f","schedule_day":1,"send_to_kindle":false,"title":null,"url":"u"})");
    EXPECT_EQ(requests[2].body,
              R"({"device_id":null,"frequency":"f","schedule_day":1,"send_to_kindle":false})");
    EXPECT_EQ(requests[3].body, R"({"device_id":null})");
    // Starts at 1 because the first request is the GET checked above, which has no JSON headers.
    for (std::size_t i = 1; i < 4; ++i) expect_json_headers(requests[i], false);
}

TEST_F(AccountCommands, RssReplyRule) {
    const json change = {{"id", 5}, {"frequency", "daily"}, {"scheduleDay", 1}, {"sendToKindle", true}};
    // The empty wording means that these commands answer with the bare error, without a sentence
    // of their own in front. The id 5 in the arguments has to match the one in the paths.
    expect_reply_rule("list_rss_subscriptions", json::object(), "GET", "/api/rss/subscriptions", "");
    expect_reply_rule("add_rss_subscription",
                      {{"url", "u"}, {"frequency", "daily"}, {"scheduleDay", 1}, {"sendToKindle", true}},
                      "POST", "/api/rss/subscriptions", "");
    expect_reply_rule("update_rss_subscription", change, "PATCH", "/api/rss/subscriptions/5", "");
    expect_reply_rule("remove_rss_subscription", {{"id", 5}}, "DELETE", "/api/rss/subscriptions/5", "");
}

// Kindle settings and delivery.

TEST_F(AccountCommands, KindleSettingsAnswerTheAddressOrNull) {
    // A missing address, a null one and a record with unrelated members all mean that no address
    // is set, and the page gets null rather than an error.
    const std::vector<std::pair<std::string, CommandOutcome>> cases = {
        {R"({"success":true,"data":{"kindle_email":"me@kindle.com"}})", "\"me@kindle.com\""},
        {R"({"success":true,"data":{}})", "null"},
        {R"({"success":true,"data":{"kindle_email":null,"other":1}})", "null"},
    };
    for (const auto& [body, answer] : cases) {
        service.reply("GET", "/api/kindle/settings", {200, body});
        EXPECT_EQ(invoke("get_kindle_settings"), answer) << body;
    }
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].query, std::string("device_id=") + kDeviceId);
    expect_get_headers(requests[0]);

    use_service(service.base_url(), std::nullopt);
    ASSERT_TRUE(invoke("get_kindle_settings"));
    EXPECT_EQ(service.requests().back().query, "device_id=");
    expect_get_headers(service.requests().back(), false);
}

TEST_F(AccountCommands, KindleAddressIsSentUnchanged) {
    service.reply("POST", "/api/kindle/configure", {200, R"({"success":true,"data":{}})"});
    // The leading blank and, further down, the empty address must arrive as typed: the command
    // neither trims nor checks them.
    EXPECT_EQ(invoke("set_kindle_email", {{"email", " me@kindle.com"}}), "null");
    use_service(service.base_url(), std::nullopt);
    EXPECT_EQ(invoke("set_kindle_email", {{"email", ""}}), "null");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].body,
              std::string(R"({"device_id":")") + kDeviceId + R"(","kindle_email":" me@kindle.com"})");
    expect_json_headers(requests[0]);
    EXPECT_EQ(requests[1].body, R"({"device_id":null,"kindle_email":""})");
    expect_json_headers(requests[1], false);
}

TEST_F(AccountCommands, KindleDeliverySendsTheBookAsBase64) {
    service.reply("POST", "/api/kindle/send", {200, R"({"success":true,"data":{"queued":true}})"});
    // The length is given because the text contains a zero byte: without it the string would end
    // after 11 of the 13 bytes. The zero and 0xff bytes show that the book is handled as binary
    // data.
    const std::string bytes("PK\x03\x04 book \xff\x00!", 13);
    const fs::path book = write_book("My Book.epub", bytes);
    // An empty file is still delivered, with an empty Base64 text.
    const fs::path empty = write_book("empty.epub", "");
    EXPECT_EQ(invoke("send_epub_to_kindle", {{"epubPath", book.string()}, {"bookTitle", "My Book"}}), "null");
    use_service(service.base_url(), std::nullopt);
    EXPECT_EQ(invoke("send_epub_to_kindle", {{"bookTitle", ""}, {"epubPath", empty.string()}}), "null");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2U);
    // Only the last part of the path is sent as file_name, so the folders of the user's machine do
    // not reach the service.
    EXPECT_EQ(requests[0].body, std::string(R"({"book_title":"My Book","device_id":")") + kDeviceId +
                                    R"(","epub_base64":")" + quirevane::common::encode_base64(bytes) +
                                    R"(","file_name":"My Book.epub"})");
    expect_json_headers(requests[0]);
    EXPECT_EQ(requests[1].body,
              R"({"book_title":"","device_id":null,"epub_base64":"","file_name":"empty.epub"})");
    expect_json_headers(requests[1], false);

    service.reply("POST", "/api/kindle/send", {200, R"({"success":true,"data":null})"});
    expect_answer(invoke("send_epub_to_kindle", {{"epubPath", book.string()}, {"bookTitle", "t"}}),
                  "API Error: No data in response");
}

TEST_F(AccountCommands, KindleDeliveryRefusesWhatIsNoEpubFileWithoutARequest) {
    // A successful reply is registered so that a request sent by mistake would make the command
    // succeed and show up in the final check.
    service.reply("POST", "/api/kindle/send", {200, R"({"success":true,"data":{}})"});
    // The folder has the right ending, so it gets past the name check and fails when it is read.
    // The text file is the reverse: readable, but refused for its name.
    fs::create_directories(home.path() / "folder.epub");
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {home.path() / "missing.epub", "Failed to read EPUB file: No such file or directory"},
        {home.path() / "folder.epub", "Failed to read EPUB file: Is a directory"},
        {write_book("notes.txt", "PK"),
         "Failed to read EPUB file: not an EPUB file: the name does not end in .epub"},
    };
    for (const auto& [path, answer] : cases) {
        EXPECT_EQ(invoke("send_epub_to_kindle", {{"epubPath", path.string()}, {"bookTitle", "t"}}),
                  std::unexpected(answer));
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccountCommands, KindleReplyRule) {
    // The file has to exist because the command reads the book before it sends anything; otherwise
    // the read error would hide the replies under test.
    const fs::path book = write_book("book.epub", "PK");
    expect_reply_rule("get_kindle_settings", json::object(), "GET", "/api/kindle/settings", "");
    expect_reply_rule("set_kindle_email", {{"email", "me@kindle.com"}}, "POST", "/api/kindle/configure", "");
    expect_reply_rule("send_epub_to_kindle", {{"epubPath", book.string()}, {"bookTitle", "t"}}, "POST",
                      "/api/kindle/send", "");
}

// A large book is read and encoded on the run time's blocking pool: the page's other commands
// are answered meanwhile. Handing the command over must take a small part of the time the
// reading and encoding take here, measured just before it in the same run. A busy machine may stall
// one hand-over, so the best of a few tries counts; one that read the book itself is slow each time.
TEST_F(AccountCommands, LargeBookLeavesThePageAnswering) {
    // 20 MiB, large enough for reading and encoding to take a measurable time.
    std::string bytes(20U << 20, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats; index 37, for
    // instance, gives 259 % 256 = 3.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
    const fs::path book = write_book("large.epub", bytes);
    // Held until the test lets it go (or the service stops).
    service.reply("POST", "/api/kindle/send",
                  CannedReply(200, R"({"success":true,"data":{}})").with_delay(10min));

    std::string expected_base64;
    std::vector<std::future<CommandOutcome>> sent;
    std::chrono::steady_clock::duration encoding{};
    std::chrono::steady_clock::duration handing_over{};
    // Runs at least once and at most five times, stopping as soon as handing over takes less than
    // half the encoding time. With 40 ms of encoding, a hand-over of 30 ms leads to another try
    // (60 >= 40) and one of 5 ms ends the loop. Each try sends a delivery of its own, so the
    // checks below count with sent.size().
    for (int tries = 0; tries < 5 && (sent.empty() || handing_over * 2 >= encoding); ++tries) {
        const auto encoding_started = std::chrono::steady_clock::now();
        // The read is part of the measurement because the command has to do both steps as well.
        expected_base64 = quirevane::common::encode_base64(test_support::read_bytes(book));
        encoding = std::chrono::steady_clock::now() - encoding_started;

        // A promise cannot be copied, and the answer arrives long after this pass of the loop has
        // ended. The callback therefore shares ownership and keeps the promise alive until it is
        // set.
        auto outcome = std::make_shared<std::promise<CommandOutcome>>();
        sent.push_back(outcome->get_future());
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(dispatch_command(
            dispatcher, "send_epub_to_kindle",
            testing::invocation_arguments({{"epubPath", book.string()}, {"bookTitle", "Large"}}), "main",
            [outcome](CommandOutcome answer) { outcome->set_value(std::move(answer)); }));
        handing_over = std::chrono::steady_clock::now() - started;
    }
    EXPECT_LT(handing_over * 2, encoding)
        << "handing over took " << std::chrono::duration<double, std::milli>(handing_over).count()
        << " ms, reading and encoding the book "
        << std::chrono::duration<double, std::milli>(encoding).count() << " ms";

    // The deliveries are still unanswered at this point, so this answer shows that another command
    // gets through meanwhile.
    EXPECT_EQ(invoke("get_app_version"), "\"1.0.3\"");
    ASSERT_TRUE(service.wait_for_requests(sent.size(), 2min)) << "the book never reached the service";
    // Every request has reached the service, which holds its reply until the test ends the delays:
    // an answer already here did not wait for the reply.
    for (auto& outcome : sent)
        EXPECT_EQ(outcome.wait_for(0s), std::future_status::timeout) << "the held reply was not waited for";

    // The replies are delayed by ten minutes and the waits below last two at most, so the delays
    // must end before anything waits for an answer.
    service.end_delays();
    for (auto& outcome : sent) {
        ASSERT_EQ(outcome.wait_for(2min), std::future_status::ready) << "no answer once the reply came";
        EXPECT_EQ(outcome.get(), "null");
    }
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), sent.size());
    // The file does not change between tries, so the text encoded in the last one is right for
    // each request.
    for (const auto& request : requests)
        EXPECT_EQ(json::parse(request.body)["epub_base64"].get<std::string>(), expected_base64);
}

// Commands and arguments.

TEST_F(AccountCommands, EveryCommandIsRegisteredAndTheEmailOnesAnswerAtOnce) {
    for (const std::string name :
         {"request_magic_link", "check_magic_link_status", "store_email", "get_stored_email",
          "clear_stored_email", "list_rss_subscriptions", "add_rss_subscription", "update_rss_subscription",
          "remove_rss_subscription", "get_kindle_settings", "set_kindle_email", "send_epub_to_kindle"}) {
        EXPECT_TRUE(dispatcher.commands.contains(name)) << name;
    }
    // Sync mode is what the rest of this test builds on: the callback has run by the time
    // dispatch_command returns, so a local variable can be captured by reference and read on the
    // next line without waiting.
    for (const std::string name : {"store_email", "get_stored_email", "clear_stored_email"}) {
        EXPECT_EQ(dispatcher.commands.at(name).mode, CommandMode::Sync) << name;
    }
    std::optional<CommandOutcome> answer;
    dispatch_command(dispatcher, "store_email", testing::invocation_arguments({{"email", "me@example.com"}}),
                     "main", [&](CommandOutcome outcome) { answer = std::move(outcome); });
    EXPECT_EQ(answer, "null");
    dispatch_command(dispatcher, "get_stored_email", testing::invocation_arguments(json::object()), "main",
                     [&](CommandOutcome outcome) { answer = std::move(outcome); });
    EXPECT_EQ(answer, "\"me@example.com\"");
    dispatch_command(dispatcher, "clear_stored_email", testing::invocation_arguments(json::object()), "main",
                     [&](CommandOutcome outcome) { answer = std::move(outcome); });
    EXPECT_EQ(answer, "null");
    EXPECT_EQ(invoke("get_stored_email"), "null");
}

// The generated config.toml names a placeholder service: every online command says so at once,
// nothing is sent, and the key-store commands still work.
TEST_F(AccountCommands, APlaceholderServiceAnswersEveryOnlineCommandAtOnce) {
    // The book is real and readable, so the delivery command cannot fail for the file's sake and
    // has to give the answer about the service.
    const fs::path book = write_book("Book.epub", "PK book");
    const json add = {{"url", "u"}, {"frequency", "f"}, {"scheduleDay", 1}, {"sendToKindle", true}};
    const json change = {{"id", 1}, {"frequency", "f"}, {"scheduleDay", 1}, {"sendToKindle", true}};
    struct Case {
        std::string command;
        json arguments;
    };
    const std::vector<Case> cases = {
        {"request_magic_link", {{"email", "me@example.com"}}},
        {"check_magic_link_status", {{"token", "t"}}},
        {"list_rss_subscriptions", json::object()},
        {"add_rss_subscription", add},
        {"update_rss_subscription", change},
        {"remove_rss_subscription", {{"id", 1}}},
        {"get_kindle_settings", json::object()},
        {"set_kindle_email", {{"email", "me@kindle.com"}}},
        {"send_epub_to_kindle", {{"epubPath", book.string()}, {"bookTitle", "Book"}}},
    };
    // Covers both placeholder endings, and an upper-case host with a trailing slash, because host
    // names do not depend on case.
    for (const char* address :
         {"https://quirevane.example", "https://QUIREVANE.EXAMPLE/", "https://x.invalid"}) {
        use_service(address, kDeviceId);
        for (const auto& [command, arguments] : cases) {
            SCOPED_TRACE(std::string(address) + " " + command);
            expect_answer(invoke(command, arguments),
                          "No online service is configured (set it in config.toml)");
        }
    }
    EXPECT_EQ(invoke("store_email", {{"email", "me@example.com"}}), "null");
    EXPECT_EQ(invoke("get_stored_email"), "\"me@example.com\"");

    // With a working address the same dispatcher goes online again, so the refusal belongs to the
    // configured address and leaves nothing behind. The single recorded request is the one made
    // here.
    use_service(service.base_url(), kDeviceId);
    service.reply("GET", "/api/kindle/settings",
                  CannedReply(200, R"({"success":true,"data":{"kindle_email":null}})"));
    EXPECT_EQ(invoke("get_kindle_settings"), "null");
    EXPECT_EQ(service.requests().size(), 1U);
}

TEST_F(AccountCommands, ArgumentsOfTheWrongTypeAreRefusedBeforeAnythingIsSent) {
    struct Case {
        std::string command;
        json arguments;
        std::string key;
    };
    const json add = {{"url", "u"}, {"frequency", "f"}, {"scheduleDay", 1}, {"sendToKindle", true}};
    const json change = {{"id", 1}, {"frequency", "f"}, {"scheduleDay", 1}, {"sendToKindle", true}};
    // Takes the arguments by value, so each case changes its own copy and the complete sets above
    // stay intact.
    const auto with = [](json arguments, const std::string& key, json value) {
        if (value.is_discarded()) {
            arguments.erase(key);
        } else {
            arguments[key] = std::move(value);
        }
        return arguments;
    };
    // A discarded value marks a key to be removed. Null could not serve as the mark, because it is
    // itself a wrong value to test, as in the frequency case.
    const json missing = json(json::value_t::discarded);
    // Each case has one fault, and key names the argument the error must mention. The numbers lie
    // just outside their range: 2147483648 and -2147483649 for 32 bits, 9223372036854775808 for 64
    // bits. A whole number written as 2.0 is refused as an id, and 1 is not accepted for a
    // boolean.
    const std::vector<Case> cases = {
        {"request_magic_link", {{"email", 5}}, "email"},
        {"request_magic_link", json::object(), "email"},
        {"check_magic_link_status", {{"token", nullptr}}, "token"},
        {"store_email", {{"email", true}}, "email"},
        {"add_rss_subscription", with(add, "url", missing), "url"},
        {"add_rss_subscription", with(add, "title", 5), "title"},
        {"add_rss_subscription", with(add, "scheduleDay", 2147483648LL), "scheduleDay"},
        {"add_rss_subscription", with(add, "scheduleDay", 1.5), "scheduleDay"},
        {"add_rss_subscription", with(add, "scheduleDay", "1"), "scheduleDay"},
        {"add_rss_subscription", with(add, "sendToKindle", 1), "sendToKindle"},
        {"add_rss_subscription", with(add, "frequency", nullptr), "frequency"},
        {"update_rss_subscription", with(change, "id", "1"), "id"},
        {"update_rss_subscription", with(change, "id", 2.0), "id"},
        {"update_rss_subscription", with(change, "id", 9223372036854775808ULL), "id"},
        {"update_rss_subscription", with(change, "sendToKindle", "true"), "sendToKindle"},
        {"update_rss_subscription", with(change, "scheduleDay", -2147483649LL), "scheduleDay"},
        {"remove_rss_subscription", json::object(), "id"},
        {"set_kindle_email", {{"email", json::array()}}, "email"},
        {"send_epub_to_kindle", {{"epubPath", "/x.epub"}}, "bookTitle"},
        {"send_epub_to_kindle", {{"epubPath", 1}, {"bookTitle", "t"}}, "epubPath"},
    };
    for (const auto& [command, arguments, key] : cases) {
        const auto outcome = invoke(command, arguments);
        ASSERT_FALSE(outcome) << command << " " << arguments.dump();
        // Only the part up to the colon is fixed; the description of the type error after it is
        // left open.
        EXPECT_TRUE(outcome.error().starts_with("invalid args `" + key + "` for command `" + command + "`: "))
            << outcome.error();
    }
    // Checked once after the loop, so it covers all the cases: arguments are refused before a
    // request is made.
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace quirevane
