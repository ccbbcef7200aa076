// Requests a hostile client can make of the bridge: heads that never end or arrive slowly, Host twice, more
// connections or intake requests than the bridge serves at once.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge_fixture.hpp"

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

TEST_F(BridgeTest, EachConnectionServesOneRequest) {
    RawClient client(bridge.port);
    client.send(health_request(bridge.port) + health_request(bridge.port));
    const std::string reply = client.reply();
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
    EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos);
}

TEST(BoundedBridge, SlowHeadsAreCutAndConnectionsBeyondTheCapRefusedWhileHealthAnswers) {
    testing::FakeEventBus bus;
    testing::RunningBridge bridge(bus, BridgeOptions{},
                                  ConnectionLimits{.max_connections = 8, .head_deadline = 10s});
    // Eight clients that send half a request head and then nothing hold every connection slot
    // once the bridge has taken them all in; until then a ninth may still be served.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawClient>(bridge.port));
        slow.back()->send("GET /health HTTP/1.1\r\nX-Slow: ");
    }
    const auto head_deadline = std::chrono::steady_clock::now() + 10s;
    std::string ninth;
    while (ninth != "HTTP/1.1 503 Service Unavailable" && std::chrono::steady_clock::now() < head_deadline) {
        RawClient probe(bridge.port);
        probe.send(health_request(bridge.port));
        ninth = status_line(probe.reply());
    }
    EXPECT_EQ(ninth, "HTTP/1.1 503 Service Unavailable");
    // Past the head deadline the slow clients are closed without a reply and the bridge serves again.
    for (auto& client : slow) EXPECT_EQ(client->reply(), "");
    RawClient served(bridge.port);
    served.send(health_request(bridge.port));
    EXPECT_EQ(status_line(served.reply()), "HTTP/1.1 200 OK");
}

TEST(BoundedBridge, IntakeRequestsBeyondTheCapAreRefusedWhileHealthAnswers) {
    testing::FakeEventBus bus;
    testing::RunningBridge bridge(bus, BridgeOptions{.ready_wait = 2s, .console = [](std::string_view) {}},
                                  ConnectionLimits{.max_intake_requests = 2});
    HttpClient client{10s};
    const auto post_urls = [&] {
        return client
            .send({.method = "POST",
                   .url = bridge.url("/api/urls"),
                   .headers = {{"Content-Type", "application/json"}},
                   .query = {},
                   .body = R"({"urls":[],"ebook_title":"T"})"})
            ->status;
    };
    std::vector<std::future<long>> waiting;
    for (int i = 0; i < 2; ++i) waiting.push_back(std::async(std::launch::async, post_urls));
    ASSERT_TRUE(bus.wait_for_emitted("urls_received", 2, 5s));
    EXPECT_EQ(post_urls(), 503);
    EXPECT_EQ(
        client.send({.method = "GET", .url = bridge.url("/health"), .headers = {}, .query = {}, .body = {}})
            ->status,
        200);
    for (auto& request : waiting) EXPECT_EQ(request.get(), 200);
    // Slots come back once served.
    EXPECT_EQ(post_urls(), 200);
}

}  // namespace
}  // namespace quirevane::services
