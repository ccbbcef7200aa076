/*
 * Runs HttpClient against small servers that the tests start themselves, and checks the reply on
 * one side and the requests a server recorded on the other. The first suite goes through get,
 * which returns an error status without its body; HttpClientSend goes through send, which takes a
 * full request and keeps the body whatever the status. A status such as 404 is still a reply; an
 * error means that no complete, acceptable reply came, and is judged by its kind and, in one
 * table, by its cause. Recorded requests are read only after the client's calls have returned, so
 * their order is the order of those calls.
 */
#include "common/net/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "dropping_peer.hpp"
#include "fake_service.hpp"
#include "fake_update_server.hpp"
#include "page_server.hpp"
#include "unreachable_addresses.hpp"

namespace quirevane::common {
namespace {

using quirevane::test_support::CannedReply;
using quirevane::test_support::FakeService;
using quirevane::test_support::PageServer;
using quirevane::test_support::PageServerStats;
using namespace std::chrono_literals;

// Taken by value, so a test can pass one options object to several clients and keep its own copy
// unchanged; without an argument the client runs on its defaults.
HttpClient make_client(HttpClientOptions options = {}) {
    auto client = HttpClient::create(std::move(options));
    EXPECT_TRUE(client);
    return *client;
}

// Holds an answer back until the server stops or 10 s have passed.
void hold_until_stopped(const PageServer& server) {
    // The predicate frees the handler thread once the server is stopping. The 10 s are far above
    // the 200 ms limits used by the tests, so the held answer cannot overtake a time-out.
    server.wait_for([](const PageServerStats& stats) { return stats.stopping; }, 10s);
}

TEST(HttpClient, SendsItsHeadersAndReturnsStatusTypeAndBody) {
    PageServer server;
    server.page("/p", "hello", "text/plain; charset=utf-8");
    HttpClientOptions options;
    options.user_agent = "Agent/1";
    // Client-wide headers are whole "Name: value" lines, unlike the name and value pairs of an
    // HttpRequest.
    options.headers = {"Accept-Language: en"};
    auto response = make_client(options).get(server.url("/p"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    // The type is expected with its charset parameter, not cut down to "text/plain".
    EXPECT_EQ(response->content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(response->body, "hello");
    const auto requests = server.requests("/p");
    // Exactly one request also rules out a retry. It must be an ASSERT, because the next lines
    // index the first element.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].find("User-Agent")->second, "Agent/1");
    EXPECT_EQ(requests[0].find("Accept-Language")->second, "en");
}

TEST(HttpClient, ErrorStatusComesBackWithoutItsBody) {
    PageServer server;
    server.page("/gone", "long explanation", "text/html", 410);
    auto response = make_client().get(server.url("/gone"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 410);
    EXPECT_TRUE(response->body.empty());
    // A path without a page gets the server's own 404. That counts as a reply too, so the result
    // can be dereferenced for its status.
    EXPECT_EQ(make_client().get(server.url("/unknown"))->status, 404);
}

TEST(HttpClient, FollowsRedirectsBetweenWebAddresses) {
    PageServer server;
    // The target is built inside the handler from the server's own address, hence the capture by
    // reference; the server outlives the request.
    server.route("/old", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.url("/new"), 302);
    });
    server.page("/new", "moved here");
    auto response = make_client().get(server.url("/old"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "moved here");
}

// The middle address is the telling one: it begins as plain http and turns into a file address
// only at the redirect, so a check of the first address alone would let it through.
TEST(HttpClient, RefusesEveryOtherScheme) {
    PageServer server;
    server.route("/to-file", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("file:///etc/passwd", 302);
    });
    for (const std::string& url :
         {std::string("file:///etc/passwd"), server.url("/to-file"), std::string("ftp://127.0.0.1/")}) {
        auto response = make_client().get(url);
        ASSERT_FALSE(response) << url;
        EXPECT_EQ(response.error().kind, HttpError::Kind::Request) << url;
    }
}

// If the zero limit reached libcurl as 0, the request would sit out the 10 s hold and return
// "late", and the assertion that there is no response would fail.
TEST(HttpClient, TimeLimitBeforeTheAnswerIsATimeout) {
    PageServer server;
    server.route("/slow", [&](const httplib::Request&, httplib::Response& response) {
        hold_until_stopped(server);
        response.set_content("late", "text/plain");
    });
    // A zero limit is a limit too, not libcurl's "no limit".
    for (const auto limit : {200ms, 0ms}) {
        SCOPED_TRACE(limit.count());
        HttpClientOptions options;
        options.timeout = limit;
        auto response = make_client(options).get(server.url("/slow"));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, HttpError::Kind::Timeout);
    }
}

TEST(HttpClient, BodyThatBreaksOffIsABodyError) {
    PageServer server;
    server.route("/cut", [](const httplib::Request&, httplib::Response& response) {
        // The reply declares 1000 bytes, but the provider writes 11 and returns false, which makes
        // httplib give up the transfer. Status and headers have arrived by then, so the failure
        // belongs to the body and not to the request.
        response.set_content_provider(1000, "text/html",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          sink.write("only a part", 11);
                                          return false;
                                      });
    });
    auto response = make_client().get(server.url("/cut"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::Body);
}

// Covers both ways a size becomes known: "/big" states its 5000 bytes in Content-Length, while
// "/big-chunked" states none, so the client has to count what arrives.
TEST(HttpClient, BodyOverTheCapIsRefused) {
    PageServer server;
    server.page("/big", std::string(5000, 'x'));
    server.route("/big-chunked", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            // The offset grows by 1000 with each call, so the chunks go out at 0, 1000, 2000, 3000
            // and 4000, and the call at 5000 ends the stream properly with done(). With the limit
            // at 1000 the first chunk just reaches it and the second goes over.
            if (offset >= 5000) {
                sink.done();
                return true;
            }
            const std::string chunk(1000, 'y');
            sink.write(chunk.data(), chunk.size());
            return true;
        });
    });
    HttpClientOptions options;
    options.max_body_bytes = 1000;
    for (const char* path : {"/big", "/big-chunked"}) {
        auto response = make_client(options).get(server.url(path));
        ASSERT_FALSE(response) << path;
        EXPECT_EQ(response.error().kind, HttpError::Kind::Body) << path;
        EXPECT_EQ(response.error().message, "the body is larger than the limit of 1000 bytes");
    }
}

// Three clients' visits to "/check" are told apart by their order: first the client that was given
// the cookie, then a new client with the same options, then one with the store switched off that
// was also sent the cookie. Moving a call changes what each index below stands for.
TEST(HttpClient, CookieStoreIsPerClientWhenSwitchedOn) {
    PageServer server;
    server.route("/set", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "session=abc; Path=/");
        response.set_content("ok", "text/plain");
    });
    server.page("/check", "ok");
    HttpClientOptions with_cookies;
    with_cookies.cookie_store = true;
    HttpClient client = make_client(with_cookies);
    ASSERT_TRUE(client.get(server.url("/set")));
    ASSERT_TRUE(client.get(server.url("/check")));
    ASSERT_TRUE(make_client(with_cookies).get(server.url("/check")));
    HttpClient without = make_client();
    ASSERT_TRUE(without.get(server.url("/set")));
    ASSERT_TRUE(without.get(server.url("/check")));
    const auto checks = server.requests("/check");
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].count("Cookie"), 1u);
    EXPECT_EQ(checks[0].find("Cookie")->second, "session=abc");
    EXPECT_EQ(checks[1].count("Cookie"), 0u);
    EXPECT_EQ(checks[2].count("Cookie"), 0u);
}

TEST(HttpClient, RefusedConnectionIsARequestError) {
    // The port number outlives the inner block but the server does not, so the connection goes to
    // a port where the server no longer listens.
    int port = 0;
    {
        PageServer server;
        port = server.port();
    }
    auto response = make_client().get("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::Request);
    EXPECT_FALSE(response.error().message.empty());
}

// A failure carries its cause beside libcurl's text, so that a caller can tell the user what the
// site did.
TEST(HttpClient, EveryFailureNamesItsCause) {
    using Cause = HttpError::Cause;
    PageServer server;
    server.route("/to-file", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("file:///etc/passwd", 302);
    });
    // Redirects to itself, so the client can only stop by reaching its redirect limit.
    server.route("/loop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/loop", 302);
    });
    server.route("/slow", [&](const httplib::Request&, httplib::Response& response) {
        hold_until_stopped(server);
        response.set_content("late", "text/plain");
    });
    server.route("/cut", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000, "text/html",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          sink.write("only a part", 11);
                                          return false;
                                      });
    });
    server.page("/big", std::string(5000, 'x'));
    const test_support::RefusingPort refusing;
    test_support::DroppingPeer dropping;
    dropping.drop("/dropped");
    const test_support::FakeUpdateServer untrusted;
    // The 30 s default keeps the time limit out of the way of the other causes; only the "/slow"
    // row overrides it, with 200 ms.
    struct Case {
        std::string url;
        HttpError::Kind kind;
        Cause cause;
        std::chrono::milliseconds limit = 30s;
    };
    // Kind tells how far the exchange got, cause tells why it ended. "/dropped" and "/cut" share
    // ConnectionClosed, but the first fails as a request and the second after its headers, as a
    // body. Port 99999 lies above 65535, the highest port there is, so that address is malformed
    // and not merely unreachable.
    const std::vector<Case> cases = {
        {refusing.url("/"), HttpError::Kind::Request, Cause::ConnectionRefused},
        {"http://" + test_support::unresolvable_host() + "/", HttpError::Kind::Request, Cause::UnknownHost},
        {"file:///etc/passwd", HttpError::Kind::Request, Cause::RefusedScheme},
        {server.url("/to-file"), HttpError::Kind::Request, Cause::RefusedScheme},
        {"http://127.0.0.1:99999/", HttpError::Kind::Request, Cause::MalformedAddress},
        {server.url("/loop"), HttpError::Kind::Request, Cause::TooManyRedirects},
        {dropping.base_url() + "/dropped", HttpError::Kind::Request, Cause::ConnectionClosed},
        {untrusted.document_url(), HttpError::Kind::Request, Cause::SecureConnection},
        {server.url("/slow"), HttpError::Kind::Timeout, Cause::TimedOut, 200ms},
        {server.url("/cut"), HttpError::Kind::Body, Cause::ConnectionClosed},
        {server.url("/big"), HttpError::Kind::Body, Cause::TooLarge},
    };
    for (const auto& test : cases) {
        HttpClientOptions options;
        options.timeout = test.limit;
        // The cap holds for all rows. "/cut" declares exactly 1000 bytes, which is not over it, so
        // that row still fails for breaking off; "/big" with 5000 fails for its size.
        options.max_body_bytes = 1000;
        auto response = make_client(options).get(test.url);
        // An unexpected success ends the test here, since error() may only be read on a failure;
        // the checks below it let the remaining rows run on.
        ASSERT_FALSE(response) << test.url;
        EXPECT_EQ(response.error().kind, test.kind) << test.url << ": " << response.error().message;
        EXPECT_EQ(response.error().cause, test.cause) << test.url << ": " << response.error().message;
        EXPECT_FALSE(response.error().message.empty()) << test.url;
    }
}

TEST(HttpClientSend, SendsMethodQueryHeadersAndBody) {
    FakeService service;
    service.reply("PUT", "/items", {200, "{}"});
    HttpClientOptions options;
    options.user_agent = "Agent/1";
    options.headers = {"Accept-Language: en"};
    // Designated initializers have to follow the order in which the members are declared. The
    // address already carries a query, and Accept-Language is also among the client's own headers,
    // so both have to be merged and not replaced.
    const HttpRequest request{.method = "PUT",
                              .url = service.base_url() + "/items?x=1",
                              .headers = {{"X-One", "1"}, {"Accept-Language", "de"}},
                              .query = {{"a b", "c&d"}},
                              .body = "payload"};
    auto reply = make_client(options).send(request);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 200);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    // The pair is joined to the existing query with "&". Its space becomes "+", and its own "&"
    // becomes "%26", as it would otherwise split the value "c&d" in two.
    EXPECT_EQ(requests[0].query, "x=1&a+b=c%26d");
    EXPECT_EQ(requests[0].body, "payload");
    EXPECT_EQ(requests[0].header("User-Agent"), "Agent/1");
    EXPECT_EQ(requests[0].header("X-One"), "1");
    // libcurl can add "Expect: 100-continue" to a request with a body and then wait for the
    // server's go-ahead before sending it.
    EXPECT_FALSE(requests[0].has_header("Expect"));
    // The client's own headers go first, the request's after them.
    const auto languages = requests[0].headers.equal_range("Accept-Language");
    std::vector<std::string> sent;
    for (auto it = languages.first; it != languages.second; ++it) sent.push_back(it->second);
    EXPECT_EQ(sent, (std::vector<std::string>{"en", "de"}));
}

TEST(HttpClientSend, KeepsTheHeadersAndBodyOfTheFinalReplyWhateverItsStatus) {
    FakeService service;
    // Both replies carry X-Hop with different values, so the checks below can tell which reply a
    // header came from.
    service.reply("GET", "/hop",
                  CannedReply(302).with_header("Location", "/end").with_header("X-Hop", "first"));
    service.reply("GET", "/end", CannedReply(404, "missing here", "text/plain").with_header("X-Hop", "last"));
    auto reply = HttpClient(60s).send({.method = "GET",
                                       .url = service.base_url() + "/hop",
                                       .headers = {},
                                       .query = {},
                                       .body = std::nullopt});
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->body, "missing here");
    // The lookup ignores letter case: the reply's header is spelled "X-Hop".
    EXPECT_EQ(reply->header("x-hop"), "last");
    // Counting shows that the redirect's X-Hop is gone, and not merely hidden behind the later
    // one.
    EXPECT_EQ(std::count_if(reply->headers.begin(), reply->headers.end(),
                            [](const HttpHeader& header) { return header.name == "X-Hop"; }),
              1);
    // Only the redirect had a Location, and a header that is absent reads as an empty string.
    EXPECT_EQ(reply->header("Location"), "");
    EXPECT_EQ(reply->body_text(), "missing here");
}

TEST(HttpClientSend, NoReplyIsAnErrorWithItsKind) {
    FakeService service;
    // Held far longer than the client waits: only the client's own time-out can end the call early.
    service.reply("GET", "/slow", CannedReply(200, "{}").with_delay(2min));
    const auto started = std::chrono::steady_clock::now();
    auto slow = HttpClient(200ms).send(
        {.method = "GET", .url = service.base_url() + "/slow", .headers = {}, .query = {}, .body = {}});
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, HttpError::Kind::Timeout);
    // The bound lies between the 200 ms limit and the 2 min delay: wide enough for a slow machine,
    // yet impossible to meet if the client had waited for the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    auto refused = HttpClient(5s).send(
        {.method = "GET", .url = "gopher://127.0.0.1/", .headers = {}, .query = {}, .body = {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpError::Kind::Request);
    EXPECT_FALSE(refused.error().message.empty());
}

}  // namespace
}  // namespace quirevane::common
