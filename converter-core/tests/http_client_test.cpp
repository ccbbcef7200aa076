/*
 * Runs the HTTP client against a page server started inside the test and checks what comes back
 * and, where it matters, what the server received. An answer with an error status still counts as
 * a response; failures are sorted into request, timeout and body errors by how far the exchange
 * got. A test first sets up the server's pages or routes, then builds a client with its options
 * and makes the request. Cookies belong to a client, so a test about them has to keep the same
 * client between calls.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include "page_server.hpp"

namespace converter_core {
namespace {

using quirevane::test_support::PageServer;
using quirevane::test_support::PageServerStats;
using namespace std::chrono_literals;

// Gives a new client at every call, so nothing kept by one client, such as cookies, reaches the
// next request unless the caller holds on to the client.
HttpClient make_client(HttpClientOptions options = {}) {
    auto client = HttpClient::create(std::move(options));
    EXPECT_TRUE(client);
    return *client;
}

// Holds an answer back until the server stops or 10 s have passed.
void hold_until_stopped(const PageServer& server) {
    // Waiting for the stopping flag instead of sleeping lets the handler finish as soon as the
    // test ends, without using up the whole limit.
    server.wait_for([](const PageServerStats& stats) { return stats.stopping; }, 10s);
}

TEST(HttpClient, SendsItsHeadersAndReturnsStatusTypeAndBody) {
    PageServer server;
    server.page("/p", "hello", "text/plain; charset=utf-8");
    HttpClientOptions options;
    options.user_agent = "Agent/1";
    // A header is given as one complete line, name and value together.
    options.headers = {"Accept-Language: en"};
    auto response = make_client(options).get(server.url("/p"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(response->body, "hello");
    const auto requests = server.requests("/p");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].find("User-Agent")->second, "Agent/1");
    EXPECT_EQ(requests[0].find("Accept-Language")->second, "en");
}

TEST(HttpClient, ErrorStatusComesBackWithoutItsBody) {
    PageServer server;
    // The server does send a body with the 410, so the empty body below shows that the client left
    // it out.
    server.page("/gone", "long explanation", "text/html", 410);
    auto response = make_client().get(server.url("/gone"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 410);
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(make_client().get(server.url("/unknown"))->status, 404);
}

TEST(HttpClient, FollowsRedirectsBetweenWebAddresses) {
    PageServer server;
    server.route("/old", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.url("/new"), 302);
    });
    server.page("/new", "moved here");
    auto response = make_client().get(server.url("/old"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "moved here");
}

TEST(HttpClient, RefusesEveryOtherScheme) {
    PageServer server;
    server.route("/to-file", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("file:///etc/passwd", 302);
    });
    // The middle address starts as ordinary HTTP and is redirected to a file, so the scheme has to
    // be checked at the redirect as well as on the address passed in.
    for (const std::string& url :
         {std::string("file:///etc/passwd"), server.url("/to-file"), std::string("ftp://127.0.0.1/")}) {
        auto response = make_client().get(url);
        ASSERT_FALSE(response) << url;
        EXPECT_EQ(response.error().kind, HttpError::Kind::Request) << url;
    }
}

TEST(HttpClient, TimeLimitBeforeTheAnswerIsATimeout) {
    PageServer server;
    server.route("/slow", [&](const httplib::Request&, httplib::Response& response) {
        hold_until_stopped(server);
        response.set_content("late", "text/plain");
    });
    HttpClientOptions options;
    // Far shorter than the 10 s for which the handler may hold the answer, so the client's limit
    // runs out first.
    options.timeout = 200ms;
    auto response = make_client(options).get(server.url("/slow"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::Timeout);
}

TEST(HttpClient, BodyThatBreaksOffIsABodyError) {
    PageServer server;
    server.route("/cut", [](const httplib::Request&, httplib::Response& response) {
        // Announces 1000 bytes, sends 11 and then gives up by returning false. The status and
        // headers have arrived by then, which makes this a body error and not a request error.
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

TEST(HttpClient, BodyOverTheCapIsRefused) {
    PageServer server;
    server.page("/big", std::string(5000, 'x'));
    // Chunked transfer announces no total length, so here the client can notice the excess only by
    // counting as data arrives; the plain page above states its 5000 bytes in advance.
    server.route("/big-chunked", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            // The offset is the number of bytes sent so far: five chunks of 1000 bring it to 5000,
            // and the next call ends the body.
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

TEST(HttpClient, CookieStoreIsPerClientWhenSwitchedOn) {
    PageServer server;
    server.route("/set", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "session=abc; Path=/");
        response.set_content("ok", "text/plain");
    });
    server.page("/check", "ok");
    HttpClientOptions with_cookies;
    with_cookies.cookie_store = true;
    // Kept in a variable because the cookie set by the first request has to be there for the
    // second.
    HttpClient client = make_client(with_cookies);
    ASSERT_TRUE(client.get(server.url("/set")));
    ASSERT_TRUE(client.get(server.url("/check")));
    // A second client with its own store, which has never seen the cookie.
    ASSERT_TRUE(make_client(with_cookies).get(server.url("/check")));
    HttpClient without = make_client();
    ASSERT_TRUE(without.get(server.url("/set")));
    ASSERT_TRUE(without.get(server.url("/check")));
    // The requests are listed in the order they were made: the client that got the cookie, the
    // fresh client with a store, and the client without a store, which had visited the page that
    // sets it.
    const auto checks = server.requests("/check");
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].count("Cookie"), 1u);
    EXPECT_EQ(checks[0].find("Cookie")->second, "session=abc");
    EXPECT_EQ(checks[1].count("Cookie"), 0u);
    EXPECT_EQ(checks[2].count("Cookie"), 0u);
}

TEST(HttpClient, RefusedConnectionIsARequestError) {
    int port = 0;
    {
        // The inner block destroys the server before the request, which leaves a port number that
        // was just in use but has no listener.
        PageServer server;
        port = server.port();
    }
    auto response = make_client().get("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::Request);
    EXPECT_FALSE(response.error().message.empty());
}

}  // namespace
}  // namespace converter_core
