/*
 * Sends HTTP requests to a bridge on a loopback port and compares status, headers and body with
 * what should come back. Beside the reply, the tests read two records of side effects: the lines
 * the bridge prints to its console and the events it emits on a fake bus. A successful intake
 * request runs from POST to an emitted event, then waits for the window's ready event before the
 * reply is sent. A test must therefore register that answer on the bus, or emit it itself, or the
 * request stays waiting. The last tests bind servers directly to see how a taken port is reported.
 */
#include "services/http_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "bridge_fixture.hpp"
#include "child_process.hpp"
#include "common/net/curl_handle.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"

namespace quirevane::services {
namespace {

using namespace std::chrono_literals;
using test_support::FakeEventBus;
using testing::BridgeTest;
using testing::RunningBridge;

// Compared byte for byte, so the key order and the absence of blanks are part of what is checked.
constexpr char kHealthBody[] = R"({"success":true,"message":"Quirevane Desktop HTTP server is running"})";
// Matched as one whole value, including on 404 and 405 replies. A cache must tell replies apart by
// origin even when no origin was sent.
constexpr char kVary[] = "origin, access-control-request-method, access-control-request-headers";

TEST_F(BridgeTest, RoutesAndStatuses) {
    struct Case {
        std::string method;
        std::string path;
        long status;
    };
    // A known path with the wrong method gives 405 and an unknown path gives 404. HEAD is not
    // answered on behalf of GET, and "/health/extra" shows that a path must match in full, not by
    // its beginning.
    const std::vector<Case> cases = {
        {"GET", "/", 200},         {"GET", "/health", 200},   {"HEAD", "/health", 405},
        {"HEAD", "/", 405},        {"POST", "/health", 405},  {"PUT", "/", 405},
        {"GET", "/api/tabs", 405}, {"GET", "/api/urls", 405}, {"DELETE", "/api/urls", 405},
        {"GET", "/missing", 404},  {"POST", "/missing", 404}, {"GET", "/health/extra", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        // POST carries a one-byte body, which must not change the outcome: "/health" still gives
        // 405 and "/missing" still gives 404.
        const HttpReply reply =
            send(c.method, c.path, {}, c.method == "POST" ? std::optional<std::string>("x") : std::nullopt);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("Vary"), kVary);
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "");
        // Routing refusals have no text, unlike the intake refusals for a bad body, which explain
        // themselves.
        if (c.status != 200) {
            EXPECT_EQ(reply.body, "");
        }
    }
    const HttpReply root = send("GET", "/");
    const HttpReply health = send("GET", "/health");
    EXPECT_EQ(root.body, kHealthBody);
    EXPECT_EQ(health.body, root.body);
    EXPECT_EQ(health.header("Content-Type"), "application/json");
    // The console stays silent for health checks and for requests that match no route or method.
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(BridgeTest, OnlyLoopbackHostsAndExtensionOriginsAreServed) {
    // The Host rows must name the port this bridge listens on, so they are built at run time.
    const std::string port = std::to_string(bridge.port);
    struct Case {
        std::string name;
        std::vector<HttpHeader> headers;
        long status;
        std::string allowed_origin;
    };
    const std::vector<Case> cases = {
        {"no origin", {}, 200, ""},
        {"chrome extension", {{"Origin", "chrome-extension://abcdef"}}, 200, "chrome-extension://abcdef"},
        {"firefox extension", {{"Origin", "moz-extension://1234-5678"}}, 200, "moz-extension://1234-5678"},
        {"https page", {{"Origin", "https://example.com"}}, 403, ""},
        {"http page on loopback", {{"Origin", "http://localhost:3000"}}, 403, ""},
        {"opaque origin", {{"Origin", "null"}}, 403, ""},
        {"scheme alone", {{"Origin", "chrome-extension://"}}, 403, ""},
        {"localhost host", {{"Host", "localhost:" + port}}, 200, ""},
        {"ipv6 loopback host", {{"Host", "[::1]:" + port}}, 200, ""},
        {"rebound name", {{"Host", "attacker.example:" + port}}, 403, ""},
        {"other port", {{"Host", "127.0.0.1:1"}}, 403, ""},
        {"no port", {{"Host", "127.0.0.1"}}, 403, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = send("GET", "/health", c.headers);
        EXPECT_EQ(reply.status, c.status);
        // For a refused origin this must be empty, so that the browser withholds the reply from
        // the page.
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), c.allowed_origin);
        EXPECT_EQ(reply.header("Access-Control-Allow-Credentials"), "");
        if (c.status == 403) {
            EXPECT_EQ(reply.body, "");
        }
    }
}

TEST_F(BridgeTest, PreflightsFromExtensionsOnly) {
    const std::vector<HttpHeader> preflight = {{"Access-Control-Request-Method", "POST"},
                                               {"Access-Control-Request-Headers", "content-type"}};
    auto from = [&](std::string origin) {
        // Works on a copy, so the second call does not also carry the first call's Origin.
        auto headers = preflight;
        headers.push_back({"Origin", std::move(origin)});
        return send("OPTIONS", "/api/tabs", headers);
    };
    const HttpReply extension = from("chrome-extension://abcdef");
    EXPECT_EQ(extension.status, 200);
    EXPECT_EQ(extension.body, "");
    EXPECT_EQ(extension.header("Access-Control-Allow-Origin"), "chrome-extension://abcdef");
    // The preflight reply names the one method that "/api/tabs" takes, and the requested header
    // comes back as allowed.
    EXPECT_EQ(extension.header("Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(extension.header("Access-Control-Allow-Headers"), "content-type");
    EXPECT_EQ(extension.header("Vary"), kVary);

    // A refused preflight names neither an origin nor a method, so a browser does not go on to
    // send the real POST.
    const HttpReply web = from("https://example.com");
    EXPECT_EQ(web.status, 403);
    EXPECT_EQ(web.header("Access-Control-Allow-Origin"), "");
    EXPECT_EQ(web.header("Access-Control-Allow-Methods"), "");
}

TEST_F(BridgeTest, WebOriginIsRefusedBeforeAnyIntakeRuns) {
    // The body is a valid URL request, so on "/api/urls" the origin alone explains the 403. On
    // "/api/tabs", which is sent multipart data elsewhere, the same status shows that the origin
    // is judged before the body.
    const std::string body = R"({"urls":["https://a.example/"],"ebook_title":"T"})";
    for (const std::string path : {"/api/urls", "/api/tabs"}) {
        SCOPED_TRACE(path);
        const HttpReply reply = send(
            "POST", path, {{"Origin", "https://evil.example"}, {"Content-Type", "application/json"}}, body);
        EXPECT_EQ(reply.status, 403);
    }
    // Intake begins with a console line and leads to an event; finding neither shows that it did
    // not start.
    EXPECT_TRUE(console.lines().empty());
    EXPECT_TRUE(bus.emitted("urls_received").empty());
}

TEST_F(BridgeTest, WebOriginWaitingToSendItsBodyNeverSendsIt) {
    // A client that asks before it uploads ("Expect: 100-continue") is refused at once.
    const std::string body(64 * 1024, 'x');
    // Uses curl directly because the test needs the raw status lines and the count of uploaded
    // bytes.
    quirevane::common::CurlEasy easy(curl_easy_init());
    quirevane::common::CurlList headers(curl_slist_append(nullptr, "Origin: https://evil.example"));
    // Appending to a list that is not empty keeps its head, so the owner created above still holds
    // the whole list and the returned pointer can be ignored.
    curl_slist_append(headers.get(), "Expect: 100-continue");
    curl_slist_append(headers.get(), "Content-Type: application/json");
    const std::string url = bridge.url("/api/urls");
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    // curl keeps this pointer without copying the bytes, so body must outlive the transfer. The
    // length is taken up to the first NUL, here the full 65,536 bytes.
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    // When this wait runs out, curl sends the body without an invitation. Five seconds gives the
    // bridge time to refuse first; with a short wait the upload count could be above zero on a
    // slow machine.
    curl_easy_setopt(easy.get(), CURLOPT_EXPECT_100_TIMEOUT_MS, 5000L);
    // The unary plus turns the lambda into a plain function pointer, which a variadic call needs.
    // Returning the full size tells curl the data was taken; another value would abort the
    // transfer.
    curl_easy_setopt(
        easy.get(), CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    std::string status_lines;
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &status_lines);
    // Called once for each header line. Status lines are appended rather than replaced, so an
    // interim "HTTP/1.1 100 Continue" would stay in front of the 403 and fail the comparison.
    curl_easy_setopt(
        easy.get(), CURLOPT_HEADERFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) {
            // curl does not end this data with a NUL, so the length has to come from the two
            // sizes.
            const std::string_view line(data, size * count);
            if (line.starts_with("HTTP/")) *static_cast<std::string*>(user) += line;
            return size * count;
        });
    ASSERT_EQ(curl_easy_perform(easy.get()), CURLE_OK);
    // No "100 Continue" invited the body.
    EXPECT_EQ(status_lines, "HTTP/1.1 403 Forbidden\r\n");
    long status = 0;
    // Starts at -1 so that a failed query cannot pass for an upload of zero bytes.
    curl_off_t uploaded = -1;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy.get(), CURLINFO_SIZE_UPLOAD_T, &uploaded);
    EXPECT_EQ(status, 403);
    EXPECT_EQ(uploaded, 0);
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(BridgeTest, UrlsAreHandedOverToTheWindow) {
    // Must come before the request: the POST is answered after urls_ui_ready arrives, and send
    // blocks until then.
    bus.answer("urls_received", "urls_ui_ready");
    // The title stands before the URLs here, while other tests put it last, and a blank and a line
    // break follow the record. Neither may matter to the reader.
    const HttpReply reply =
        send("POST", "/api/urls", {{"Content-Type", "application/json"}, {"Origin", "moz-extension://x"}},
             R"({"ebook_title":"Reading","urls":["https://a.example/1","https://b.example/2"]} )"
             "\n");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(
        reply.body,
        R"({"success":true,"message":"URLs received. Please convert them in the desktop application."})");
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "moz-extension://x");
    const auto emitted = bus.emitted("urls_received");
    ASSERT_EQ(emitted.size(), 1U);
    // The event uses "title" where the request said "ebook_title", and keeps the URLs in the order
    // they were sent.
    EXPECT_EQ(emitted[0].text, R"({"title":"Reading","urls":["https://a.example/1","https://b.example/2"]})");
    // The order shows the handover: the request is read, its two URLs are counted, the window
    // confirms, and then the reply goes out.
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"🔄 Received URLs conversion request",
                                        "✅ Received title: Reading, URLs count: 2",
                                        "✅ Received urls_ui_ready confirmation from frontend",
                                        "✅ Frontend UI ready, returning HTTP response"}));
}

TEST_F(BridgeTest, UrlBodiesTheRecordReaderRefuses) {
    struct Case {
        std::string name;
        std::string content_type;
        std::string body;
        long status;
    };
    // The three statuses mark three stages. 415 comes from the content type, since both of those
    // bodies are valid. 400 means the text is not exactly one complete JSON value, and 422 means
    // it is JSON but not the expected record, as with the 3 in a list of texts.
    const std::vector<Case> cases = {
        {"plain text", "text/plain", R"({"urls":[],"ebook_title":"T"})", 415},
        {"no content type", "", R"({"urls":[],"ebook_title":"T"})", 415},
        {"empty body", "application/json", "", 400},
        {"unclosed object", "application/json", R"({"urls":[)", 400},
        {"cut before the last brace", "application/json",
         R"({"urls":["https://a.example/"],"ebook_title":"T")", 400},
        {"cut after a member", "application/json", R"({"urls":["https://a.example/"])", 400},
        {"cut inside a key", "application/json", R"({"urls":[],"ebook_ti)", 400},
        {"text after the record", "application/json", R"({"urls":[],"ebook_title":"T"} trailing)", 400},
        {"a second record", "application/json", R"({"urls":[],"ebook_title":"T"}{"urls":[]})", 400},
        {"a bare word", "application/json", "urls", 400},
        {"empty object", "application/json", "{}", 422},
        {"a list", "application/json", "[]", 422},
        {"number among urls", "application/json", R"({"urls":["a","b",3],"ebook_title":"T"})", 422},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HttpHeader> headers;
        // An empty value in the table means that the header is left out, not sent empty.
        if (!c.content_type.empty()) headers.push_back({"Content-Type", c.content_type});
        const HttpReply reply = send("POST", "/api/urls", headers, c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_FALSE(reply.body.empty());
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
    }
    // The first console line belongs to requests that passed these checks, so a refused body
    // leaves no trace there or on the bus.
    EXPECT_TRUE(console.lines().empty());
    EXPECT_TRUE(bus.emitted("urls_received").empty());
}

// A valid request padded with blanks (which the reader ignores after the record) to `size` bytes.
std::string urls_body_of_size(std::size_t size) {
    std::string body = R"({"urls":["https://a.example/"],"ebook_title":"T"})";
    // The JSON text is 49 bytes long; a smaller size would cut it off instead of padding it.
    body.resize(size, ' ');
    return body;
}

// Runs both intake routes twice, once with a page that begins to listen during the request and
// once with a page that never does. Input must be held in the first case, and refused in the
// second instead of being emitted to nobody.
TEST(BridgeHandOver, InputIsHeldForAStartingWindowAndRefusedWith503WhenNoWindowTakesIt) {
    struct Case {
        std::string name;
        std::string path;
        std::vector<HttpHeader> headers;
        std::string body;
        std::string received_event;
        std::string ready_event;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"tabs",
         "/api/tabs",
         {testing::multipart_content_type()},
         testing::multipart_body({{"ebook_title", "T"}, {"tabs", "[]"}}),
         "tabs_received",
         "tabs_ui_ready",
         R"({"success":false,"message":"The Quirevane window is not ready to take the tabs. Please try again."})"},
        {"urls",
         "/api/urls",
         {{"Content-Type", "application/json"}},
         R"({"urls":[],"ebook_title":"T"})",
         "urls_received",
         "urls_ui_ready",
         R"({"success":false,"message":"The Quirevane window is not ready to take the URLs. Please try again."})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool page_starts : {true, false}) {
            SCOPED_TRACE(page_starts ? "page starts listening" : "no page listens");
            // Each of the four runs gets its own bus and bridge, so event counts start at zero.
            // The bus is declared first and therefore outlives the bridge that uses it.
            FakeEventBus bus;
            // The ready answer is set in both runs, so a 503 can only come from the page that does
            // not listen.
            bus.answer(c.received_event, c.ready_event);
            bus.page_not_listening(c.received_event);
            // With 60 s the page wait outlasts the 30 s the test allows for reaching it, so it
            // cannot expire before the page starts listening. With 300 ms it expires quickly and
            // brings the refusal.
            testing::RunningBridge bridge(bus, BridgeOptions{.ready_wait = 30s,
                                                             .page_wait = page_starts ? 60s : 300ms,
                                                             .console = [](std::string_view) {}});
            HttpClient client{90s};
            // The request blocks until it is answered, so it needs its own thread while the test
            // changes the bus. The future is declared last and its destructor waits for the
            // thread, so the captured references stay valid even if an assertion leaves the loop
            // early.
            auto reply = std::async(std::launch::async, [&] {
                return client.send({.method = "POST",
                                    .url = bridge.url(c.path),
                                    .headers = c.headers,
                                    .query = {},
                                    .body = c.body});
            });
            // Without this wait the next check could pass merely because the request had not yet
            // reached the bridge.
            ASSERT_TRUE(bus.wait_for_page_waits(1, 30s));
            EXPECT_TRUE(bus.emitted(c.received_event).empty());
            if (page_starts) bus.page_starts_listening(c.received_event);
            auto answered = reply.get();
            ASSERT_TRUE(answered.has_value()) << answered.error().message;
            EXPECT_EQ(answered->status, page_starts ? 200 : 503);
            // The held input is delivered once when the page appears, and not at all after a
            // refusal.
            EXPECT_EQ(bus.emitted(c.received_event).size(), page_starts ? 1U : 0U);
            if (!page_starts) {
                EXPECT_EQ(answered->body, c.refusal);
                EXPECT_EQ(answered->header("Content-Type"), "application/json");
            }
        }
    }
}

TEST_F(BridgeTest, UrlBodyLimitAtTheBoundary) {
    bus.answer("urls_received", "urls_ui_ready");
    // The limit is inclusive: exactly kUrlsBodyLimit bytes pass, and one blank more gives 413
    // although the record itself is unchanged.
    const HttpReply at_limit =
        send("POST", "/api/urls", {{"Content-Type", "application/json"}}, urls_body_of_size(kUrlsBodyLimit));
    EXPECT_EQ(at_limit.status, 200);

    const HttpReply over = send("POST", "/api/urls", {{"Content-Type", "application/json"}},
                                urls_body_of_size(kUrlsBodyLimit + 1));
    EXPECT_EQ(over.status, 413);
    EXPECT_FALSE(over.body.empty());
    // The single event belongs to the first request; the oversized one did not reach the window.
    EXPECT_EQ(bus.emitted("urls_received").size(), 1U);

    // The same limit holds for a body sent in chunks, which declares no length.
    const HttpReply chunked =
        send("POST", "/api/urls", {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}},
             urls_body_of_size(kUrlsBodyLimit + 1));
    EXPECT_EQ(chunked.status, 413);
    EXPECT_EQ(bus.emitted("urls_received").size(), 1U);
}

TEST_F(BridgeTest, HealthIsAnsweredWhileIntakeRequestsWait) {
    // A bridge of its own whose intake requests wait for the window until the test answers for it.
    RunningBridge waiting_bridge{bus, BridgeOptions{.ready_wait = 10min, .console = console.writer()}};
    // One const client serves the 50 threads and the health request, so its send must allow
    // concurrent calls.
    const HttpClient patient{60s};
    const auto send_to_waiting_bridge = [&](std::string method, std::string_view path,
                                            std::vector<HttpHeader> headers,
                                            std::optional<std::string> body) {
        auto reply = patient.send({.method = std::move(method),
                                   .url = waiting_bridge.url(path),
                                   .headers = std::move(headers),
                                   .query = {},
                                   .body = std::move(body)});
        // -1 stands for a request that got no HTTP reply. No status equals it, so the comparison
        // fails with a readable number.
        return reply ? reply->status : -1;
    };
    // Enough to fill a small thread pool. If each waiting request held a worker, the health
    // request would have to queue behind them.
    constexpr int kWaiting = 50;
    std::vector<std::future<long>> waiting;
    for (int i = 0; i < kWaiting; ++i) {
        // The launch policy is needed: a deferred task would not start before get(), and the 50
        // events awaited below would not come.
        waiting.push_back(std::async(std::launch::async, [&] {
            return send_to_waiting_bridge("POST", "/api/urls", {{"Content-Type", "application/json"}},
                                          R"({"urls":[],"ebook_title":"T"})");
        }));
    }
    // Once all 50 events are out, the 50 requests are known to be inside the bridge before health
    // is asked.
    ASSERT_TRUE(bus.wait_for_emitted("urls_received", kWaiting, 60s));
    EXPECT_EQ(send_to_waiting_bridge("GET", "/health", {}, std::nullopt), 200);
    // A wait of zero only polls. A timeout means the reply is still pending, so health was
    // answered during the waits and not after them.
    for (auto& request : waiting)
        EXPECT_EQ(request.wait_for(0s), std::future_status::timeout) << "an intake request stopped waiting";

    (void)bus.emit_all("urls_ui_ready", "{}");
    // One ready event releases all 50 requests.
    for (auto& request : waiting) EXPECT_EQ(request.get(), 200);
    // The confirmation is printed for each request, giving 50 lines for one event.
    EXPECT_EQ(console.count("✅ Received urls_ui_ready confirmation from frontend"),
              static_cast<std::size_t>(kWaiting));
}

TEST(BridgeBind, APortInUseIsABindErrorAndTheTaskLogsIt) {
    FakeEventBus bus;
    BridgeServer holder(bus);
    // Port 0 lets the system pick a free port, and bind returns the one chosen. The holder keeps
    // it until the test ends.
    const auto port = holder.bind(0);
    ASSERT_TRUE(port);

    BridgeServer second(bus);
    const auto refused = second.bind(static_cast<std::uint16_t>(*port));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Failed to bind to 127.0.0.1:" + std::to_string(*port) + ": Address already in use");

    records::UserSettings settings;
    // Aims the task at the port already held, so its bind fails and the call returns, with the log
    // ready to read.
    settings.http_port = static_cast<std::uint16_t>(*port);
    const infrastructure::UserSettingsState state("settings.json", settings);
    test_support::LogCapture log(infrastructure::log_target("quirevane"));
    http_server_task(bus, state);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, spdlog::level::err);
    // The task puts its own prefix before the bind error and keeps that text unchanged.
    EXPECT_EQ(records[0].message, "HTTP server error: Internal Error: " + refused.error());
}

// What the window and the settings page are told of a port: the bridge's own port is fine, a
// port another program holds is "in use", a port outside the range is refused before any bind.
TEST(BridgeBind, TheStatusAndThePortCheckSayWhyAPortCannotServe) {
    FakeEventBus bus;
    BridgeServer holder(bus);
    const auto held = holder.bind(0);
    ASSERT_TRUE(held);
    const std::string held_text = std::to_string(*held);

    records::UserSettings settings;
    settings.http_port = static_cast<std::uint16_t>(*held);
    const infrastructure::UserSettingsState state("settings.json", settings);
    BridgeStatus status;
    // The optional third argument receives the outcome, so the failure can be asked for as well as
    // logged.
    http_server_task(bus, state, &status);
    // No waiting time is needed because the task has already returned.
    EXPECT_EQ(status.problem(0ms), "The browser extension cannot reach Quirevane: port " + held_text +
                                       " is in use. Change the port in Settings.");
    EXPECT_EQ(status.listening_port(), std::nullopt);

    // A value of zero or less would be judged out of range and not free, so the last row depends
    // on the assertion that follows.
    const int free = test_support::free_loopback_port();
    ASSERT_GT(free, 0);
    struct Case {
        // Wider than a port number, so that wrong input arrives intact. In 16 bits, 65536 would
        // become 0 and -1 would become 65535, a valid port.
        std::int64_t port;
        std::optional<int> listening;
        std::optional<std::string> problem;
    };
    const std::optional<std::string> range = "Port number must be between 1000-65535";
    // The range is judged first: -1 is refused even while the bridge listens. The held port then
    // gives two answers: in use when nothing is known to listen, no problem when it is the
    // bridge's own. 999 and 65536 lie just outside the limits.
    const std::vector<Case> cases = {
        {0, std::nullopt, range},     {500, std::nullopt, range},
        {999, std::nullopt, range},   {65536, std::nullopt, range},
        {-1, *held, range},           {*held, std::nullopt, "Port " + held_text + " is in use"},
        {*held, *held, std::nullopt}, {free, std::nullopt, std::nullopt},
    };
    for (const auto& [port, listening, problem] : cases) {
        EXPECT_EQ(http_port_problem(port, listening), problem) << port;
    }
}

}  // namespace
}  // namespace quirevane::services
