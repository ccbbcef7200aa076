/*
 * Runs WorkerClient against a FakeService that answers with scripted replies, and checks both what
 * the client sends and how its answers are read. A request is built by the client and passed to
 * send, which yields either a reply or a Network error; handle_worker_response then turns the
 * reply into data, an Api error or a Parse error. Replies must be registered under their method
 * and path before the request goes out. The request tests read back what the service recorded, in
 * the order of sending.
 */
#include "services/worker_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>

#include "fake_service.hpp"
#include "records/api_response.hpp"

namespace quirevane::services {
namespace {

using test_support::CannedReply;
using test_support::FakeService;
using namespace std::chrono_literals;

constexpr char kDeviceId[] = "0123456789abcdef0123456789abcdef";

// The defaults suit tests that care about neither device id nor timeout; passing std::nullopt
// gives a client without an id. The client takes only the service's address, so the service must
// still be running whenever the client sends.
WorkerClient client_for(const FakeService& service, std::optional<std::string> device_id = kDeviceId,
                        std::chrono::nanoseconds timeout = 5s) {
    return WorkerClient{
        .base_address = service.base_url(), .device_id = std::move(device_id), .http = HttpClient(timeout)};
}

// One row of the reply table. The alternative held by `expected` decides the check: a string means
// success with that data, an AppError means failure with exactly that kind and detail.
struct ReplyRuleCase {
    std::string name;
    CannedReply reply;
    // The data expected (as JSON text), or the error expected.
    std::variant<std::string, AppError> expected;
};

AppError api(std::string detail) {
    return {AppErrorKind::Api, std::move(detail)};
}

// Gives each case its own path, /case/0, /case/1 and so on, so one service and one client cover
// the whole table.
TEST(ReplyRule, EveryBranchOfTheRule) {
    const std::string html_page = "<html><body>Not here</body></html>";
    // Status and body decide together. On a 2xx status the envelope's data is the result, and
    // missing or null data is an error, while false still counts as data. On other statuses an
    // envelope's error text wins: 429 with "slow down" gives just that text. An envelope without
    // one gives the status line alone, and a body that is no envelope is appended to it, so 599
    // with {} ends in ": {}".
    const std::vector<ReplyRuleCase> cases = {
        {"success with data", {200, R"({"success":true,"data":{"a":1}})"}, R"({"a":1})"},
        {"data with a message", {200, R"({"success":true,"data":[1],"message":"dropped"})"}, "[1]"},
        {"data false is data", {200, R"({"success":true,"data":false})"}, "false"},
        {"success without data", {200, R"({"success":true})"}, api("No data in response")},
        {"success with null data", {200, R"({"success":true,"data":null})"}, api("No data in response")},
        {"failure with error", {200, R"({"success":false,"error":"quota used up"})"}, api("quota used up")},
        {"failure with message only", {200, R"({"success":false,"message":"m"})"}, api("Unknown error")},
        {"failure with neither", {200, R"({"success":false})"}, api("Unknown error")},
        {"2xx other than 200", {201, R"({"success":true,"data":"made"})"}, R"("made")"},
        {"non-2xx with html body", {404, html_page, "text/html"}, api("HTTP 404 Not Found: " + html_page)},
        {"non-2xx with empty body", {500, ""}, api("HTTP 500 Internal Server Error: ")},
        {"non-2xx envelope with error", {429, R"({"success":false,"error":"slow down"})"}, api("slow down")},
        {"non-2xx envelope without error", {429, R"({"success":false})"}, api("HTTP 429 Too Many Requests")},
        {"non-2xx never returns data", {400, R"({"success":true,"data":{}})"}, api("HTTP 400 Bad Request")},
        {"status without a phrase", {599, "{}"}, api("HTTP 599 <unknown status code>: {}")},
        {"body in the named charset",
         {502, "{\"success\":false,\"error\":\"caf\xE9\"}", "application/json; charset=ISO-8859-1"},
         api("caf\u00e9")},
        {"malformed UTF-8 replaced", {500, "{\"success\":false,\"error\":\"a\xFFz\"}"}, api("a\uFFFDz")},
    };
    FakeService service;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        service.reply("GET", "/case/" + std::to_string(i), cases[i].reply);
    }
    const WorkerClient worker = client_for(service);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A 404 or 500 still counts as a reply here: send fails only when no answer arrives, and
        // the status is judged in the next step.
        auto reply = worker.send(worker.bodiless_request("GET", "/case/" + std::to_string(i)));
        ASSERT_TRUE(reply) << reply.error().detail;
        const auto result = handle_worker_response(*reply, records::parse_api_response_value);
        if (const auto* data = std::get_if<std::string>(&cases[i].expected)) {
            ASSERT_TRUE(result) << result.error().detail;
            // Both sides are compared as parsed JSON, so spacing and key order in the table's text
            // do not matter.
            EXPECT_EQ(*result, nlohmann::json::parse(*data));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), std::get<AppError>(cases[i].expected));
        }
    }
}

// The same {} that gives an Api error under status 599 must give a Parse error under 200, since a
// success status promises an envelope.
TEST(ReplyRule, BodiesThatAreNoEnvelopeOnSuccessAreParseErrors) {
    FakeService service;
    service.reply("GET", "/empty-object", {200, "{}"});
    service.reply("GET", "/not-json", {200, "<html></html>", "text/html"});
    service.reply("GET", "/wrong-data", {200, R"({"success":true,"data":{}})"});
    const WorkerClient worker = client_for(service);
    for (const std::string path : {"/empty-object", "/not-json"}) {
        SCOPED_TRACE(path);
        auto reply = worker.send(worker.bodiless_request("GET", path));
        ASSERT_TRUE(reply);
        const auto result = handle_worker_response(*reply, records::parse_api_response_value);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, AppErrorKind::Parse);
        EXPECT_TRUE(result.error().detail.starts_with("JSON parse error: ")) << result.error().detail;
    }
    // A typed envelope whose data has the wrong shape fails the same way.
    auto reply = worker.send(worker.bodiless_request("GET", "/wrong-data"));
    ASSERT_TRUE(reply);
    // An empty object is valid data for the untyped parser used above, so only a typed parser can
    // reject this reply.
    const auto status = handle_worker_response(*reply, records::parse_magic_link_status_response);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, AppErrorKind::Parse);
    // Only the start of the message is fixed; whatever the JSON parser adds after the field name
    // is left open.
    EXPECT_TRUE(status.error().detail.starts_with("JSON parse error: missing field `status`"))
        << status.error().detail;
}

// Covers two ways of getting no reply: a server that answers too late and an address where nothing
// accepts the connection.
TEST(WorkerClientSend, NoReplyIsANetworkError) {
    FakeService service;
    // The reply is held for 2 minutes while the client gives up after 200 ms, so the 60 s limit
    // checked below leaves ample slack for a slow machine and still proves that the client did not
    // wait for the reply.
    service.reply("GET", "/slow", CannedReply(200, R"({"success":true,"data":1})").with_delay(2min));
    const WorkerClient worker = client_for(service, kDeviceId, 200ms);

    const auto started = std::chrono::steady_clock::now();
    const auto slow = worker.send(worker.bodiless_request("GET", "/slow"));
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, AppErrorKind::Network);
    // Well before the held reply would have come.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);

    // This relies on nothing listening on port 1 of the local machine.
    const WorkerClient nowhere{.base_address = "http://127.0.0.1:1", .device_id = {}, .http = HttpClient(2s)};
    const auto refused = nowhere.send(nowhere.bodiless_request("GET", "/x"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AppErrorKind::Network);
    // The wording of the error is left open; it only has to say something.
    EXPECT_FALSE(refused.error().detail.empty());
}

TEST(WorkerClientSend, OnlyHttpAndHttpsAreFetched) {
    const WorkerClient file_scheme{.base_address = "file:///etc", .device_id = {}, .http = HttpClient(2s)};
    const auto reply = file_scheme.send(file_scheme.bodiless_request("GET", "/hostname"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, AppErrorKind::Network);

    // A redirect to another scheme is refused as well; one within http is followed.
    FakeService service;
    service.reply("GET", "/to-file", CannedReply(302).with_header("Location", "file:///etc/hostname"));
    service.reply("GET", "/to-http", CannedReply(302).with_header("Location", "/landed"));
    service.reply("GET", "/landed", {200, R"({"success":true,"data":1})"});
    const WorkerClient worker = client_for(service);
    const auto refused = worker.send(worker.bodiless_request("GET", "/to-file"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AppErrorKind::Network);
    const auto followed = worker.send(worker.bodiless_request("GET", "/to-http"));
    ASSERT_TRUE(followed);
    // Status 200 belongs to /landed; a client that stopped at the redirect would report 302.
    EXPECT_EQ(followed->status, 200);
}

// Sends five requests and then checks them by index, so the order of the sends below must match
// the indices used at the end.
TEST(WorkerClientRequests, AddressingHeadersAndBodies) {
    FakeService service;
    service.reply("POST", "/api/items", {200, R"({"success":true,"data":1})"});
    service.reply("GET", "/api/items", {200, R"({"success":true,"data":1})"});
    // Answers the request of the client whose base address ends in a slash.
    service.reply("POST", "//api/items", {200, R"({"success":true,"data":1})"});

    const WorkerClient with_id = client_for(service);
    // The keys are given out of order on purpose: nlohmann::json keeps object keys sorted, so the
    // body goes out as alpha, device_id, zeta.
    const nlohmann::json body = {{"zeta", 1}, {"device_id", with_id.device_id_value()}, {"alpha", "a b"}};
    ASSERT_TRUE(with_id.send(with_id.json_request("POST", "/api/items", body)));
    ASSERT_TRUE(with_id.send(with_id.bodiless_request("GET", "/api/items")));

    // Without an id the X-Device-ID header is left out, but the body still carries device_id, as
    // null.
    const WorkerClient without_id = client_for(service, std::nullopt);
    ASSERT_TRUE(without_id.send(
        without_id.json_request("POST", "/api/items", {{"device_id", without_id.device_id_value()}})));
    ASSERT_TRUE(without_id.send(without_id.bodiless_request("GET", "/api/items")));

    // The base address is used verbatim: a trailing slash doubles the slash.
    WorkerClient trailing = client_for(service);
    trailing.base_address += "/";
    ASSERT_TRUE(trailing.send(trailing.json_request("POST", "/api/items", nlohmann::json::object())));

    const auto requests = service.requests();
    // Stops the test here on a wrong count, because the checks below index into the list.
    ASSERT_EQ(requests.size(), 5U);
    EXPECT_EQ(requests[0].body, R"({"alpha":"a b","device_id":"0123456789abcdef0123456789abcdef","zeta":1})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("X-Device-ID"), kDeviceId);
    EXPECT_FALSE(requests[0].has_header("Authorization"));
    // An Expect header would ask the server for an interim answer before the body is sent.
    EXPECT_FALSE(requests[0].has_header("Expect"));
    EXPECT_EQ(requests[1].header("X-Device-ID"), kDeviceId);
    // A request without a body has no content to give a type for.
    EXPECT_FALSE(requests[1].has_header("Content-Type"));

    EXPECT_EQ(requests[2].body, R"({"device_id":null})");
    EXPECT_EQ(requests[2].header("Content-Type"), "application/json");
    EXPECT_FALSE(requests[2].has_header("X-Device-ID"));
    EXPECT_FALSE(requests[3].has_header("X-Device-ID"));

    EXPECT_EQ(requests[4].path, "//api/items");
}

TEST(WorkerClientRequests, QueryIsFormEncoded) {
    FakeService service;
    service.reply("GET", "/api/status", {200, R"({"success":true,"data":1})"});
    const WorkerClient worker = client_for(service);
    HttpRequest request = worker.bodiless_request("GET", "/api/status");
    request.query = {{"token", "a b+c/é"}, {"device_id", "x*-._~"}};
    ASSERT_TRUE(worker.send(request));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1U);
    // In form encoding a space becomes + and a literal + becomes %2B, so the two stay distinct.
    // The é goes out as its two UTF-8 bytes, %C3%A9. Of the marks in the second value only ~ is
    // escaped, and the parameters keep the order they were given in.
    EXPECT_EQ(requests[0].query, "token=a+b%2Bc%2F%C3%A9&device_id=x*-._%7E");
}

}  // namespace
}  // namespace quirevane::services
