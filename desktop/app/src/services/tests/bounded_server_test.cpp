// Requests a hostile client can make of the bridge: heads that never end or arrive slowly, Host twice,
// lengths that are no plain number, preflights asking for control characters, more connections, intake
// requests or body bytes than the bridge serves at once, and slow clients that hold them all.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge_fixture.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "wait_until.hpp"

namespace quirevane::services {
namespace {

using namespace std::chrono_literals;
using testing::BridgeTest;

// A raw loopback connection, closed with the object.
class RawClient {
public:
    explicit RawClient(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval timeout{.tv_sec = 15, .tv_usec = 0};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() { ::close(socket_); }

    bool connected() const { return connected_; }
    // False once the server has closed the connection.
    bool send(std::string_view bytes) {
        return ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Tells the server that nothing more comes.
    void finish_sending() { ::shutdown(socket_, SHUT_WR); }
    // Whether the server closes the connection within `bound` (what it sends first is dropped).
    bool closed_within(std::chrono::seconds bound) {
        const auto give_up_at = std::chrono::steady_clock::now() + bound;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < give_up_at) {
            pollfd waiting{.fd = socket_, .events = POLLIN, .revents = 0};
            if (::poll(&waiting, 1, 1000) <= 0) continue;
            const ssize_t count = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) return true;
        }
        return false;
    }
    // The first bytes the server sends, left in place for reply() (waits as long as reply()).
    std::string peek() {
        char buffer[64];
        const ssize_t count = ::recv(socket_, buffer, sizeof buffer, MSG_PEEK);
        return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : "";
    }
    // Whether the server sends something (or closes the connection) within `bound`.
    bool answered_within(std::chrono::milliseconds bound) {
        pollfd waiting{.fd = socket_, .events = POLLIN, .revents = 0};
        return ::poll(&waiting, 1, static_cast<int>(bound.count())) > 0;
    }
    // Everything the server sends until it closes the connection.
    std::string reply() {
        std::string received;
        char buffer[4096];
        for (ssize_t count; (count = ::recv(socket_, buffer, sizeof buffer, 0)) > 0;)
            received.append(buffer, count);
        return received;
    }

private:
    int socket_;
    bool connected_ = false;
};

std::string status_line(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}

std::string health_request(int port, std::string_view extra_headers = "") {
    return "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           std::string(extra_headers) + "\r\n";
}

// The status of a well-formed POST /api/urls.
long post_empty_urls(HttpClient& client, const testing::RunningBridge& bridge) {
    auto reply = client.send({.method = "POST",
                              .url = bridge.url("/api/urls"),
                              .headers = {{"Content-Type", "application/json"}},
                              .query = {},
                              .body = R"({"urls":[],"ebook_title":"T"})"});
    return reply ? reply->status : -1;
}

TEST_F(BridgeTest, RequestHeadsBeyondTheirBoundsAreRefused) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port) + "\r\n";
    struct Case {
        std::string name;
        std::string request;
        std::string status;
    };
    // Header lines of 56 bytes, each under the library's own limit for one line.
    const auto filler = [](int count) {
        std::string headers;
        for (int i = 0; i < count; ++i)
            headers += fmt::format("X-Filler-{:04}: {}\r\n", i, std::string(40, 'b'));
        return headers;
    };
    const std::vector<Case> cases = {
        {"plain", health_request(bridge.port), "HTTP/1.1 200 OK"},
        {"head under 64 KiB", health_request(bridge.port, filler(1100)), "HTTP/1.1 200 OK"},
        {"head over 64 KiB", health_request(bridge.port, filler(1200)),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"one line that never ends", "GET /health HTTP/1.1\r\nX-Long: " + std::string(1 << 20, 'c'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"Host twice", health_request(bridge.port, host), "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(bridge.port);
        ASSERT_TRUE(client.connected());
        client.send(c.request);
        const std::string reply = client.reply();
        EXPECT_EQ(status_line(reply), c.status);
    }
}

TEST_F(BridgeTest, RequestsWhoseFramingOrHeadersAreAmbiguousAreRefused) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port);
    const std::string urls_body = R"({"urls":[],"ebook_title":"T"})";
    const auto post_urls = [&](std::string_view lengths) {
        return "POST /api/urls HTTP/1.1\r\n" + host + "\r\nContent-Type: application/json\r\n" +
               std::string(lengths) + "\r\n" + urls_body;
    };
    const std::string length = std::to_string(urls_body.size());
    struct Case {
        std::string name;
        std::string request;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"bare line feeds", "GET /health HTTP/1.1\n" + host + "\n\n", "HTTP/1.1 400 Bad Request"},
        {"one header ended by a bare line feed", "GET /health HTTP/1.1\r\n" + host + "\nX-A: b\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"blank line of a bare line feed", "GET /health HTTP/1.1\r\n" + host + "\r\n\n",
         "HTTP/1.1 400 Bad Request"},
        {"two different lengths",
         post_urls("Content-Length: " + length +
                   "\r\nContent-Length: " + std::to_string(urls_body.size() + 1) + "\r\n"),
         "HTTP/1.1 400 Bad Request"},
        {"a list of different lengths",
         post_urls("Content-Length: " + length + ", " + std::to_string(urls_body.size() - 1) + "\r\n"),
         "HTTP/1.1 400 Bad Request"},
        {"the same length twice",
         post_urls("Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n"),
         "HTTP/1.1 200 OK"},
        {"one length", post_urls("Content-Length: " + length + "\r\n"), "HTTP/1.1 200 OK"},
    };
    bus.answer("urls_received", "urls_ui_ready");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(bridge.port);
        ASSERT_TRUE(client.connected());
        client.send(c.request);
        EXPECT_EQ(status_line(client.reply()), c.status);
    }
    EXPECT_EQ(bus.emitted("urls_received").size(), 2U);
}

// What the bridge answers to `head` while the client goes on sending a body after it, 64 KiB each
// time it has waited up to 10 ms for the answer (well above the pace the bridge asks for), until
// the answer comes or 15 s have passed. A bridge that reads the body before it answers has
// answered nothing by then.
std::string reply_while_the_body_keeps_coming(int port, const std::string& head) {
    RawClient client(port);
    if (!client.connected() || !client.send(head)) return "no connection";
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    std::thread sending([&] {
        const std::string chunk(64 * 1024, 'x');
        const auto give_up_at = std::chrono::steady_clock::now() + 15s;
        std::unique_lock lock(mutex);
        while (std::chrono::steady_clock::now() < give_up_at) {
            lock.unlock();
            const bool sent = client.send(chunk);
            lock.lock();
            if (!sent || changed.wait_for(lock, 10ms, [&] { return answered; })) return;
        }
    });
    const std::string reply = client.reply();
    {
        std::lock_guard lock(mutex);
        answered = true;
    }
    changed.notify_all();
    sending.join();
    return reply;
}

TEST_F(BridgeTest, LengthsThatAreNoPlainNumberOrOverTheLimitAreAnsweredBeforeTheBody) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port) + "\r\n";
    const auto post = [&](std::string_view path, std::string_view content_type, std::string_view length) {
        return fmt::format("POST {} HTTP/1.1\r\n{}Content-Type: {}\r\nContent-Length: {}\r\n\r\n", path, host,
                           content_type, length);
    };
    const std::string tabs_type = std::string("multipart/form-data; boundary=") + testing::kBoundary;
    const auto post_tabs = [&](std::string_view length) { return post("/api/tabs", tabs_type, length); };
    const auto post_urls = [&](std::string_view length) {
        return post("/api/urls", "application/json", length);
    };
    struct Case {
        std::string name;
        std::string head;
        std::string status;
        std::string reason;
    };
    const std::string bad = "HTTP/1.1 400 Bad Request";
    const std::string too_large = "HTTP/1.1 413 Payload Too Large";
    const std::string large_reason =
        fmt::format("Request body is larger than the limit of {} bytes", kLargeBodyLimit);
    const std::string urls_reason =
        fmt::format("Request body is larger than the limit of {} bytes", kUrlsBodyLimit);
    const std::vector<Case> cases = {
        {"negative, tabs", post_tabs("-1"), bad, ""},
        {"negative, urls", post_urls("-1"), bad, ""},
        {"a sign", post_tabs("+5"), bad, ""},
        {"an exponent", post_urls("1e3"), bad, ""},
        {"a hexadecimal number", post_urls("0x10"), bad, ""},
        {"digits and a word", post_tabs("12 bytes"), bad, ""},
        {"an empty item of a list", post_urls("5,"), bad, ""},
        {"one over the limit, tabs", post_tabs(std::to_string(kLargeBodyLimit + 1)), too_large, large_reason},
        {"one over the limit, urls", post_urls(std::to_string(kUrlsBodyLimit + 1)), too_large, urls_reason},
        {"more than 64 bits", post_tabs("99999999999999999999999"), too_large, large_reason},
        {"over the limit, health",
         fmt::format("GET /health HTTP/1.1\r\n{}Content-Length: {}\r\n\r\n", host, kLargeBodyLimit + 1),
         too_large, large_reason},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = reply_while_the_body_keeps_coming(bridge.port, c.head);
        EXPECT_EQ(status_line(reply), c.status);
        EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply;
        if (!c.reason.empty()) {
            EXPECT_TRUE(reply.ends_with("\r\n\r\n" + c.reason)) << reply;
        }
    }
    EXPECT_TRUE(console.lines().empty());
    EXPECT_TRUE(bus.emitted().empty());
}

TEST_F(BridgeTest, AnAnswerGivenBeforeTheBodyIsReadByAClientThatSendsTheWholeBodyFirst) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port) + "\r\n";
    struct Case {
        std::string name;
        std::string path;
        std::string content_type;
        std::size_t body_bytes;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"a length over the limit", "/api/urls", "application/json", kUrlsBodyLimit + 1,
         "HTTP/1.1 413 Payload Too Large"},
        {"a media type the route does not take", "/api/urls", "text/plain", 1'048'576,
         "HTTP/1.1 415 Unsupported Media Type"},
        {"multipart without a boundary", "/api/tabs", "multipart/form-data", 1'048'576,
         "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(bridge.port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(
            client.send(fmt::format("POST {} HTTP/1.1\r\n{}Content-Type: {}\r\nContent-Length: {}\r\n\r\n",
                                    c.path, host, c.content_type, c.body_bytes)));
        ASSERT_TRUE(client.answered_within(30s));
        // A client that only reads once its body is out, as one busy elsewhere may.
        const std::string chunk(64 * 1024, 'x');
        for (std::size_t sent = 0; sent < c.body_bytes; sent += chunk.size())
            ASSERT_TRUE(client.send(std::string_view(chunk).substr(0, c.body_bytes - sent)))
                << "the bridge stopped reading after " << sent << " bytes";
        client.finish_sending();
        EXPECT_EQ(status_line(client.reply()), c.status);
    }
    EXPECT_TRUE(bus.emitted().empty());
}

TEST_F(BridgeTest, APreflightAskingForAnythingButTokensIsRefusedAndNothingIsRepeated) {
    const auto preflight = [&](std::string_view method, std::string_view headers) {
        return fmt::format(
            "OPTIONS /api/tabs HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: chrome-extension://abcdef\r\n"
            "Access-Control-Request-Method: {}\r\nAccess-Control-Request-Headers: {}\r\n\r\n",
            bridge.port, method, headers);
    };
    struct Case {
        std::string name;
        std::string method;
        std::string headers;
    };
    const std::vector<Case> refused = {
        {"a control character in the method", "POST\x01", "content-type"},
        {"an escape sequence in the method", "PO\x1b[31mST", "content-type"},
        {"a blank inside the method", "PO ST", "content-type"},
        {"delete in the method", "POST\x7f", "content-type"},
        {"a control character in a header name", "POST", "content-type\x01"},
        {"an escape sequence among the names", "POST", "content-type, x-a\x1b[2J"},
        {"delete in a header name", "POST", "x-a\x7f, content-type"},
        {"a tab inside a header name", "POST", "content\ttype"},
        {"a byte above ASCII", "POST", "x-\xc3\xa9"},
        {"a separator in a header name", "POST", "content-type; x=1"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        RawClient client(bridge.port);
        ASSERT_TRUE(client.send(preflight(c.method, c.headers)));
        const std::string reply = client.reply();
        EXPECT_EQ(status_line(reply), "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(reply.find("Access-Control-Allow-Methods"), std::string::npos) << reply;
        EXPECT_EQ(reply.find("Access-Control-Allow-Headers"), std::string::npos) << reply;
    }
    RawClient allowed(bridge.port);
    ASSERT_TRUE(allowed.send(preflight("POST", "content-type,x-requested-with ,  x-b")));
    const std::string reply = allowed.reply();
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
    EXPECT_NE(reply.find("\r\nAccess-Control-Allow-Methods: POST\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\nAccess-Control-Allow-Headers: content-type,x-requested-with ,  x-b\r\n"),
              std::string::npos)
        << reply;
}

TEST_F(BridgeTest, AnOriginWithAControlCharacterIsRefusedAndNeverEchoed) {
    const std::vector<std::string> origins = {
        "chrome-extension://abc\x01"
        "def",
        "chrome-extension://abc\xEF\xBB\xBF",
        "moz-extension://abc\x7F",
        "chrome-extension://abc\x1B[31mdef",
        "chrome-extension://abc def",
        "moz-extension://abc\tdef"};
    for (const auto& origin : origins) {
        SCOPED_TRACE(origin);
        RawClient client(bridge.port);
        client.send(health_request(bridge.port, "Origin: " + origin + "\r\n"));
        const std::string reply = client.reply();
        EXPECT_EQ(status_line(reply), "HTTP/1.1 403 Forbidden");
        EXPECT_EQ(reply.find("Access-Control-Allow-Origin"), std::string::npos) << reply;
    }
    RawClient extension(bridge.port);
    extension.send(health_request(bridge.port, "Origin: chrome-extension://abcdef\r\n"));
    EXPECT_NE(extension.reply().find("Access-Control-Allow-Origin: chrome-extension://abcdef\r\n"),
              std::string::npos);
}

TEST_F(BridgeTest, EachConnectionServesOneRequest) {
    RawClient client(bridge.port);
    client.send(health_request(bridge.port) + health_request(bridge.port));
    const std::string reply = client.reply();
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
    EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos);
}

TEST(BoundedBridge, SlowHeadsAreCutAndConnectionsBeyondTheCapRefusedWhileHealthAnswers) {
    test_support::FakeEventBus bus;
    // No pace is asked of the clients here, so none is cut to make way for another. The probe below
    // must come within the head deadline, which is long beside the moments it takes on a busy machine.
    constexpr auto head_deadline = 30s;
    testing::RunningBridge bridge(
        bus, BridgeOptions{},
        ConnectionLimits{
            .max_connections = 8, .head_deadline = head_deadline, .loopback_bytes_per_second = 0});
    // Eight clients that send half a request head and then nothing hold every connection slot
    // once the bridge has taken them all in; a ninth is then refused.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawClient>(bridge.port));
        slow.back()->send("GET /health HTTP/1.1\r\nX-Slow: ");
    }
    // Well within the head deadline, after which the slow clients are closed.
    ASSERT_TRUE(test_support::wait_until([&] { return bridge.server.transfers().connections == 8; }, 20s))
        << bridge.server.transfers().connections;
    RawClient probe(bridge.port);
    probe.send(health_request(bridge.port));
    const std::string ninth = status_line(probe.reply());
    EXPECT_EQ(ninth, "HTTP/1.1 503 Service Unavailable");
    // Past the head deadline the slow clients are closed without a reply and the bridge serves again.
    for (auto& client : slow) {
        ASSERT_TRUE(client->answered_within(head_deadline + 60s)) << "a slow client was never closed";
        const std::string reply = client->reply();
        if (!reply.empty()) {
            EXPECT_EQ(status_line(reply), "HTTP/1.1 503 Service Unavailable");
        }
    }
    RawClient served(bridge.port);
    served.send(health_request(bridge.port));
    EXPECT_EQ(status_line(served.reply()), "HTTP/1.1 200 OK");
}

TEST(BoundedBridge, IntakeRequestsBeyondTheCapAreRefusedWhileHealthAnswers) {
    test_support::FakeEventBus bus;
    // The two intake requests wait for the window until the test answers for it.
    testing::RunningBridge bridge(bus, BridgeOptions{.ready_wait = 5min, .console = [](std::string_view) {}},
                                  ConnectionLimits{.max_intake_requests = 2});
    HttpClient client{5min};
    const auto post_urls = [&] { return post_empty_urls(client, bridge); };
    std::vector<std::future<long>> waiting;
    for (int i = 0; i < 2; ++i) waiting.push_back(std::async(std::launch::async, post_urls));
    ASSERT_TRUE(bus.wait_for_emitted("urls_received", 2, 60s));
    EXPECT_EQ(post_urls(), 503);
    EXPECT_EQ(
        client.send({.method = "GET", .url = bridge.url("/health"), .headers = {}, .query = {}, .body = {}})
            ->status,
        200);
    (void)bus.emit_all("urls_ui_ready", "{}");
    for (auto& request : waiting) EXPECT_EQ(request.get(), 200);
    // Slots come back once served.
    bus.answer("urls_received", "urls_ui_ready");
    EXPECT_EQ(post_urls(), 200);
}

TEST(BoundedBridge, BodiesThatDripAreCutSoThatTheIntakeServesAgain) {
    test_support::FakeEventBus bus;
    bus.answer("urls_received", "urls_ui_ready");
    testing::RunningBridge bridge(bus, BridgeOptions{.ready_wait = 30s, .console = [](std::string_view) {}},
                                  ConnectionLimits{.max_intake_requests = 2, .body_grace = 1s});
    const std::string head = "POST /api/urls HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge.port) +
                             "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
    // Two clients that send one byte of their body now and then hold both intake slots until they
    // fall behind the minimum pace.
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<RawClient>> drippers;
    std::vector<std::thread> dripping;
    for (int i = 0; i < 2; ++i) {
        drippers.push_back(std::make_unique<RawClient>(bridge.port));
        ASSERT_TRUE(drippers.back()->send(head));
        dripping.emplace_back([&stop, &client = *drippers.back()] {
            const auto give_up_at = std::chrono::steady_clock::now() + 60s;
            while (!stop && std::chrono::steady_clock::now() < give_up_at && client.send("{"))
                std::this_thread::sleep_for(100ms);
        });
    }
    HttpClient client{30s};
    const auto post_urls = [&] { return post_empty_urls(client, bridge); };
    // Health is served all the while; the drippers are cut and their slots come back.
    EXPECT_EQ(
        client.send({.method = "GET", .url = bridge.url("/health"), .headers = {}, .query = {}, .body = {}})
            ->status,
        200);
    for (auto& dripper : drippers) EXPECT_TRUE(dripper->closed_within(45s));
    stop = true;
    for (auto& thread : dripping) thread.join();
    EXPECT_EQ(post_urls(), 200);
    EXPECT_EQ(post_urls(), 200);
    EXPECT_EQ(bus.emitted("urls_received").size(), 2U);
}

// Two tabs uploads hold most of the bridge's budget of bodies while they wait for the window. A third
// is refused with 503 as soon as its head is in, before any of its body was sent, and so is every
// body of unknown length (which may take its route's whole limit); a small one is served. Once the first two
// are answered the third one is served.
TEST(BoundedBridge, BodiesBeyondTheBudgetInFlightAreRefusedBeforeTheyAreRead) {
    test_support::FakeEventBus bus;
    bus.answer("urls_received", "urls_ui_ready");
    testing::RunningBridge bridge(
        bus, BridgeOptions{.ready_wait = 5min, .console = [](std::string_view) {}},
        ConnectionLimits{.max_body_bytes_in_flight = 1'000'000, .small_body_bytes = 100'000});
    // A tabs upload of exactly `size` bytes.
    const auto tabs_body = [](std::size_t size) {
        const auto parts = [](std::size_t padding) {
            return testing::multipart_body(
                {{"ebook_title", "T"}, {"tabs", "[]"}, {"padding", std::string(padding, 'p')}});
        };
        return parts(size - parts(0).size());
    };
    HttpClient client{5min};
    const auto post_tabs = [&] {
        auto reply = client.send({.method = "POST",
                                  .url = bridge.url("/api/tabs"),
                                  .headers = {testing::multipart_content_type()},
                                  .query = {},
                                  .body = tabs_body(450'000)});
        return reply ? reply->status : -1;
    };
    std::vector<std::future<long>> waiting;
    for (int i = 0; i < 2; ++i) waiting.push_back(std::async(std::launch::async, post_tabs));
    ASSERT_TRUE(bus.wait_for_emitted("tabs_received", 2, 60s));

    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port) + "\r\n";
    const std::string tabs_head = "POST /api/tabs HTTP/1.1\r\n" + host +
                                  "Content-Type: multipart/form-data; boundary=" + testing::kBoundary +
                                  "\r\n";
    const std::string urls_head = "POST /api/urls HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
    const std::string small_urls = R"({"urls":[],"ebook_title":"T"})";
    struct Case {
        std::string name;
        std::string request;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"a third tabs upload", tabs_head + "Content-Length: 450000\r\n\r\n",
         "HTTP/1.1 503 Service Unavailable"},
        {"tabs in chunks", tabs_head + "Transfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 503 Service Unavailable"},
        {"tabs without a length", tabs_head + "\r\n", "HTTP/1.1 503 Service Unavailable"},
        {"urls in chunks", urls_head + "Transfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 503 Service Unavailable"},
        {"a small urls body",
         urls_head + "Content-Length: " + std::to_string(small_urls.size()) + "\r\n\r\n" + small_urls,
         "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient probe(bridge.port);
        ASSERT_TRUE(probe.send(c.request));
        const std::string reply = probe.reply();
        EXPECT_EQ(status_line(reply), c.status);
        if (c.status.ends_with("503 Service Unavailable")) {
            EXPECT_NE(reply.find("\r\nRetry-After: 5\r\n"), std::string::npos) << reply;
            EXPECT_TRUE(
                reply.ends_with(R"({"success":false,"message":"Quirevane is receiving other uploads. )"
                                R"(Please send this again in a few seconds."})"))
                << reply;
        }
    }
    EXPECT_EQ(bus.emitted("tabs_received").size(), 2U);

    (void)bus.emit_all("tabs_ui_ready", "{}");
    for (auto& request : waiting) EXPECT_EQ(request.get(), 200);
    bus.answer("tabs_received", "tabs_ui_ready");
    EXPECT_EQ(post_tabs(), 200);
}

// A client that sends the head of an upload and then one byte of its body now and then, so that
// its request holds its room in the bridge for as long as the test runs.
class SlowUpload {
public:
    SlowUpload(int port, const std::string& head) : client_(port) {
        EXPECT_TRUE(client_.send(head));
        dripping_ = std::thread([this] {
            const auto give_up_at = std::chrono::steady_clock::now() + 120s;
            // A byte every 50 ms at most, until the bridge answers.
            while (!stop_ && std::chrono::steady_clock::now() < give_up_at && client_.send("p") &&
                   !client_.answered_within(50ms)) {
            }
        });
    }
    ~SlowUpload() {
        stop_ = true;
        if (dripping_.joinable()) dripping_.join();
    }
    // What the bridge answered, once it has stopped the upload.
    std::string reply() {
        dripping_.join();
        return client_.reply();
    }

private:
    RawClient client_;
    std::atomic<bool> stop_{false};
    std::thread dripping_;
};

// The head of an upload to `path` declaring `length` bytes; a tabs upload's body begins with the
// head of a part, so that what follows is read as that part's content.
std::string upload_head(int port, std::string_view path, std::size_t length, std::string_view extra = "") {
    const bool urls = path == "/api/urls";
    const std::string content_type =
        urls ? "application/json" : std::string("multipart/form-data; boundary=") + testing::kBoundary;
    const std::string body_start =
        urls ? ""
             : fmt::format("--{}\r\nContent-Disposition: form-data; name=\"padding\"\r\n\r\n",
                           testing::kBoundary);
    return fmt::format(
               "POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}\r\n",
               path, port, content_type, length, extra) +
           (extra.empty() ? body_start : "");
}

// Large uploads that come slowly (but above the minimum pace, and with no loopback pace asked of
// them, so that none is cut to make way) hold their room until they are in; a client that asks
// before it sends a large body is refused at once, without "100 Continue", while they hold all the
// room large bodies may take, by bytes or by number. A small upload is served all the while, also
// one that asks first.
TEST(BoundedBridge, SlowLargeUploadsLeaveRoomForSmallOnes) {
    struct Case {
        std::string name;
        ConnectionLimits limits;
        std::size_t large_body;
    };
    const std::vector<Case> cases = {
        {"their bytes fill the room",
         {.body_grace = 5min,
          .min_body_bytes_per_second = 0,
          .max_body_bytes_in_flight = 1'000'000,
          .small_body_bytes = 100'000,
          .small_body_bytes_in_flight = 200'000,
          .loopback_bytes_per_second = 0},
         500'000},
        {"their number fills the intake",
         {.max_intake_requests = 4,
          .body_grace = 5min,
          .min_body_bytes_per_second = 0,
          .small_body_bytes = 100'000,
          .max_large_intake_requests = 2,
          .loopback_bytes_per_second = 0},
         150'000},
    };
    const std::string small_urls = R"({"urls":[],"ebook_title":"T"})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::FakeEventBus bus;
        bus.answer("urls_received", "urls_ui_ready");
        testing::RecordingConsole console;
        testing::RunningBridge bridge(bus, BridgeOptions{.console = console.writer()}, c.limits);
        std::vector<std::unique_ptr<SlowUpload>> slow;
        for (int i = 0; i < 2; ++i)
            slow.push_back(std::make_unique<SlowUpload>(bridge.port,
                                                        upload_head(bridge.port, "/api/tabs", c.large_body)));

        // Once both slow uploads are taken in, a third large one that asks first is refused.
        ASSERT_TRUE(console.wait_for_count("🔄 Received tabs conversion request", 2, 60s));
        RawClient probe(bridge.port);
        ASSERT_TRUE(
            probe.send(upload_head(bridge.port, "/api/tabs", c.large_body, "Expect: 100-continue\r\n")));
        const std::string refusal = probe.reply();
        EXPECT_EQ(status_line(refusal), "HTTP/1.1 503 Service Unavailable");
        EXPECT_EQ(refusal.find("100 Continue"), std::string::npos) << refusal;

        // A small upload finds room, and so does one that asks first.
        RawClient small(bridge.port);
        ASSERT_TRUE(small.send(upload_head(bridge.port, "/api/urls", small_urls.size()) + small_urls));
        EXPECT_EQ(status_line(small.reply()), "HTTP/1.1 200 OK");
        RawClient small_asking(bridge.port);
        ASSERT_TRUE(small_asking.send(
            upload_head(bridge.port, "/api/urls", small_urls.size(), "Expect: 100-continue\r\n")));
        EXPECT_TRUE(small_asking.peek().starts_with("HTTP/1.1 100 Continue"));
        ASSERT_TRUE(small_asking.send(small_urls));
        const std::string reply = small_asking.reply();
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << reply;
    }
}

// A body that keeps coming, above the minimum pace, is cut at the body deadline and refused with a
// reply that says so.
TEST(BoundedBridge, ABodyNotInByItsDeadlineIsCut) {
    test_support::FakeEventBus bus;
    testing::RunningBridge bridge(
        bus, BridgeOptions{.console = [](std::string_view) {}},
        ConnectionLimits{.body_grace = 5min, .min_body_bytes_per_second = 0, .body_deadline = 1s});
    for (const std::string path : {"/api/urls", "/api/tabs"}) {
        SCOPED_TRACE(path);
        SlowUpload upload(bridge.port, upload_head(bridge.port, path, 1'000'000));
        const std::string reply = upload.reply();
        EXPECT_EQ(status_line(reply), "HTTP/1.1 408 Request Timeout");
        EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << reply;
        EXPECT_TRUE(
            reply.ends_with(R"({"success":false,"message":"The upload did not arrive within 1 seconds )"
                            R"(and was cut off. Please send it again."})"))
            << reply;
    }
    EXPECT_TRUE(bus.emitted("urls_received").empty());
    EXPECT_TRUE(bus.emitted("tabs_received").empty());
}

// A body that stops coming, silent for longer than a read waits or behind the minimum pace, is
// given up with the reply of a body cut to make way, so that the sender knows to send it again.
TEST(BoundedBridge, ABodyThatStopsComingIsRefusedAsCut) {
    struct Case {
        std::string name;
        ConnectionLimits limits;
    };
    const std::vector<Case> cases = {
        {"silent for longer than a read waits", ConnectionLimits{.read_wait = 200ms, .body_grace = 5min}},
        {"behind the minimum pace", ConnectionLimits{.read_wait = 5min, .body_grace = 200ms}},
    };
    for (const auto& c : cases) {
        for (const std::string path : {"/api/urls", "/api/tabs"}) {
            SCOPED_TRACE(c.name + ", " + path);
            test_support::FakeEventBus bus;
            testing::RunningBridge bridge(bus, BridgeOptions{.console = [](std::string_view) {}}, c.limits);
            RawClient client(bridge.port);
            // The first bytes of a body of 1,000, then nothing more.
            ASSERT_TRUE(client.send(upload_head(bridge.port, path, 1'000) + "{"));
            const std::string reply = client.reply();
            EXPECT_EQ(status_line(reply), "HTTP/1.1 408 Request Timeout");
            EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << reply;
            EXPECT_TRUE(
                reply.ends_with(R"({"success":false,"message":"The upload came too slowly and was cut )"
                                R"(off to make room for others. Please send it again."})"))
                << reply;
            EXPECT_TRUE(bus.emitted("urls_received").empty());
            EXPECT_TRUE(bus.emitted("tabs_received").empty());
        }
    }
}

// Lets this process open at least `wanted` files (the soft limit raised within the hard one).
bool allow_open_files(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Sends each client one more byte every second until stopped: far behind any loopback pace, yet
// never silent for as long as the HTTP library waits for a read (5 s) before it gives a connection up.
class Trickle {
public:
    Trickle()
        : sending_([this] {
              std::unique_lock lock(mutex_);
              while (!changed_.wait_for(lock, 1s, [this] { return stop_; })) {
                  // One the bridge has answered gets nothing more, which would only reset its reply.
                  for (RawClient* client : clients_)
                      if (!client->answered_within(0ms)) (void)client->send("p");
              }
          }) {}
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;
    ~Trickle() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        sending_.join();
    }
    void add(RawClient& client) {
        std::lock_guard lock(mutex_);
        clients_.push_back(&client);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RawClient*> clients_;
    bool stop_ = false;
    std::thread sending_;
};

// Slow clients hold every connection, every intake slot or all the room for small bodies, and
// keep opening new ones. Uploads at loopback speed, of tabs and of URLs, are served each time all
// the same: the transfers furthest behind are cut to make way, answered with 408 and logged; while
// nothing waits for room, nothing is cut. The slow clients trickle after their first bytes, and the
// bridge asks no minimum pace of them here, so that only making way cuts them.
TEST(BoundedBridge, SlowClientsMakeWayForUploadsAtLoopbackSpeed) {
    // About 1,100 descriptors for the shape of 520 connections, beside the test's own.
    ASSERT_TRUE(allow_open_files(4096));
    const std::string head_cut_text =
        "The request came too slowly and was cut off to make room for others. Please send it again.";
    const std::string body_cut_text =
        R"({"success":false,"message":"The upload came too slowly and was cut off to make room for )"
        R"(others. Please send it again."})";
    struct Case {
        std::string name;
        // What each slow client sends before it stalls: those that fill the bound, then each new one.
        std::function<std::vector<std::string>(int port)> filling;
        std::function<std::string(int port)> newcomer;
        // New ones opened at once once the bound is full, before the uploads begin.
        std::size_t beyond;
        bool holds_connections;  // else intake requests
        std::string cut_text;
        std::string logged;
    };
    const auto small_tabs = [](int port) { return upload_head(port, "/api/tabs", 2'097'152); };
    const auto small_urls = [](int port) { return upload_head(port, "/api/urls", 1000); };
    const auto slow_head = [](int port) {
        return fmt::format("GET /health HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Slow: ", port);
    };
    const std::vector<Case> cases = {
        {"two large bodies fill the shared room, 32 of 2 MiB the small one",
         [&](int port) {
             std::vector<std::string> heads(2, upload_head(port, "/api/tabs", kLargeBodyLimit));
             for (int i = 0; i < 32; ++i) heads.push_back(small_tabs(port));
             return heads;
         },
         small_tabs, 0, false, body_cut_text, "Cut a request body that came too slowly"},
        {"128 small bodies take every intake slot",
         [&](int port) { return std::vector<std::string>(128, small_urls(port)); }, small_urls, 0, false,
         body_cut_text, "Cut a request body that came too slowly"},
        {"520 heads hold every connection",
         [&](int port) { return std::vector<std::string>(512, slow_head(port)); }, slow_head, 8, true,
         head_cut_text, "Cut a request head that came too slowly"},
    };
    const std::string tabs_body = testing::multipart_body({{"ebook_title", "T"}, {"tabs", "[]"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::FakeEventBus bus;
        bus.answer("tabs_received", "tabs_ui_ready");
        bus.answer("urls_received", "urls_ui_ready");
        test_support::LogCapture log(infrastructure::log_target("quirevane::services::http_server"));
        testing::RunningBridge bridge(
            bus, BridgeOptions{.console = [](std::string_view) {}},
            ConnectionLimits{.head_deadline = 5min, .body_grace = 5min, .min_body_bytes_per_second = 0});
        const auto held = [&] {
            const TransferTally tally = bridge.server.transfers();
            return c.holds_connections ? tally.connections : tally.intake_requests;
        };
        const auto cut = [&] { return bridge.server.transfers().cut; };
        std::vector<std::unique_ptr<RawClient>> slow;
        Trickle trickle;  // stopped before the clients it sends to are closed
        const auto open_slow = [&](const std::string& request) {
            slow.push_back(std::make_unique<RawClient>(bridge.port));
            ASSERT_TRUE(slow.back()->send(request));
            trickle.add(*slow.back());
        };
        const std::vector<std::string> filling = c.filling(bridge.port);
        for (const auto& request : filling) open_slow(request);
        ASSERT_TRUE(test_support::wait_until([&] { return held() == filling.size(); }, 60s)) << held();
        EXPECT_EQ(cut(), 0U);

        for (std::size_t i = 0; i < c.beyond; ++i) open_slow(c.newcomer(bridge.port));
        ASSERT_TRUE(test_support::wait_until([&] { return cut() >= c.beyond; }, 60s)) << cut();
        HttpClient client{60s};
        const std::function<long()> post_tabs = [&] {
            const auto reply = client.send({.method = "POST",
                                            .url = bridge.url("/api/tabs"),
                                            .headers = {testing::multipart_content_type()},
                                            .query = {},
                                            .body = tabs_body});
            return reply ? reply->status : -1;
        };
        const std::function<long()> post_urls = [&] { return post_empty_urls(client, bridge); };
        int probes = 0;
        for (int round = 0; round < 3; ++round) {
            for (const auto& [route, post] : {std::pair{"tabs", post_tabs}, std::pair{"urls", post_urls}}) {
                SCOPED_TRACE(fmt::format("round {}, {}", round, route));
                // The slow client opens another one (once the last upload has left what it took), so
                // that all is held again. While all is held, the bridge can take it in only by
                // cutting one, which is how the test knows it was taken in before the upload.
                if (probes++ > 0) {
                    ASSERT_TRUE(test_support::wait_until([&] { return held() < filling.size(); }, 60s))
                        << held() << " held, " << cut() << " cut";
                }
                const bool all_held = held() == filling.size();
                const std::size_t cut_before_newcomer = cut();
                open_slow(c.newcomer(bridge.port));
                ASSERT_TRUE(test_support::wait_until(
                    [&] { return held() == filling.size() && (!all_held || cut() > cut_before_newcomer); },
                    60s))
                    << held() << " held, " << cut() << " cut";
                const std::size_t cut_before = cut();
                EXPECT_EQ(post(), 200);
                EXPECT_GT(cut(), cut_before);
            }
        }

        // Each one cut was answered, and logged.
        const auto answered = [&] {
            return std::count_if(slow.begin(), slow.end(),
                                 [](const auto& client) { return client->answered_within(0ms); });
        };
        ASSERT_TRUE(test_support::wait_until([&] { return answered() == static_cast<long>(cut()); }, 60s))
            << answered() << " of " << cut();
        for (auto& client : slow) {
            if (!client->answered_within(0ms)) continue;
            const std::string reply = client->reply();
            EXPECT_EQ(status_line(reply), "HTTP/1.1 408 Request Timeout");
            EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << reply;
            EXPECT_TRUE(reply.ends_with(c.cut_text)) << reply;
        }
        const auto records = log.records();
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const auto& record) {
                                    return record.level == spdlog::level::warn &&
                                           record.message.starts_with(c.logged);
                                }),
                  static_cast<long>(cut()));
    }
}

}  // namespace
}  // namespace quirevane::services
