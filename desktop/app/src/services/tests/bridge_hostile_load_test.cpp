// The bridge under a hostile local client: 10,000 malformed requests of many kinds and 500 slow
// connections. Meanwhile and afterwards /health answers quickly, and the threads and memory the
// bridge took come back near their starting level.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_event_bus.hpp"
#include "infrastructure/runtime.hpp"
#include "services/http_server.hpp"

namespace quirevane::services {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long status_value(const std::string& name) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    return -1;
}

int connect_to(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    timeval timeout{.tv_sec = 10, .tv_usec = 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return socket;
}

// Sends the bytes, ends the sending side and reads until the server closes; the status line.
std::string send_and_read(int port, const std::string& bytes) {
    const int socket = connect_to(port);
    if (socket < 0) return "no connection";
    (void)::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(socket, SHUT_WR);
    std::string reply;
    char buffer[4096];
    for (ssize_t count; (count = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
        if (reply.size() < 256) reply.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(socket);
    return reply.substr(0, reply.find("\r\n"));
}

std::vector<std::string> malformed_requests(int port) {
    const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port);
    const std::string multipart = "Content-Type: multipart/form-data; boundary=b\r\n";
    return {
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03",  // a TLS hello
        "GARBAGE\r\n\r\n",
        "GET\r\n\r\n",
        "GET /health HTTP/9.9\r\n" + host + "\r\n",
        "GET /health HTTP/1.1\r\n\r\n",                     // no Host
        "GET /health HTTP/1.1\r\nHost: evil.test\r\n\r\n",  // another Host
        "GET /health HTTP/1.1\r\n" + host + host + "\r\n",  // Host twice
        "GET /health HTTP/1.1\r\n" + host + "No colon here\r\n\r\n",
        "GET /health HTTP/1.1\r\n" + host + "X-Long: " + std::string(70'000, 'a') + "\r\n\r\n",
        std::string("GET /he\0alth HTTP/1.1\r\n", 22) + host + "\r\n",
        "GET /%zz%00%ff HTTP/1.1\r\n" + host + "\r\n",
        "BREW /health HTTP/1.1\r\n" + host + "\r\n",
        "POST /api/urls HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n",
        "POST /api/urls HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n",
        "POST /api/urls HTTP/1.1\r\n" + host + "Content-Length: abc\r\n\r\n{}",
        "POST /api/urls HTTP/1.1\r\n" + host +
            "Content-Type: application/json\r\nContent-Length: 40\r\n\r\n{\"urls\":",
        "POST /api/urls HTTP/1.1\r\n" + host +
            "Content-Type: application/json\r\nContent-Length: 9\r\n\r\n[[[[[[[[[",
        "POST /api/urls HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
        "POST /api/urls HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nfffffffffffffffffff\r\n",
        "POST /api/tabs HTTP/1.1\r\n" + host +
            "Content-Type: multipart/form-data\r\nContent-Length: 2\r\n\r\nxx",
        "POST /api/tabs HTTP/1.1\r\n" + host + multipart +
            "Content-Length: 30\r\n\r\n--b\r\nContent-Disposition",
        "POST /api/tabs HTTP/1.1\r\n" + host + multipart +
            "Content-Length: 80\r\n\r\n--b\r\nContent-Disposition: form-data; "
            "name=\"tabs\"\r\n\r\n[[[[[[[[\r\n--b--\r\n",
        "POST /api/tabs HTTP/1.1\r\n" + host + "Origin: https://evil.test\r\n" + multipart +
            "Content-Length: 5\r\n\r\n--b--",
        "OPTIONS /api/tabs HTTP/1.1\r\n" + host +
            "Origin: null\r\nAccess-Control-Request-Method: POST\r\n\r\n",
        "GET /health HTTP/1.1\r\n" + host + "X-Bytes: \xff\xfe\x80\r\n\r\n",
        "\r\n\r\n\r\n\r\n",
        "",
    };
}

TEST(BridgeUnderHostileLoad, MalformedRequestsAndSlowConnectionsLeaveItHealthy) {
    infrastructure::Runtime runtime(2, 1s);
    test_support::FakeEventBus bus;
    // Long beside what a health check takes on a busy machine, so that half of it bounds the checks.
    constexpr auto head_deadline = 20s;
    BridgeServer server(bus, BridgeOptions{.ready_wait = 1s, .console = [](std::string_view) {}}, runtime,
                        ConnectionLimits{.head_deadline = head_deadline});
    const auto bound = server.bind(0);
    ASSERT_TRUE(bound.has_value()) << bound.error();
    const int port = *bound;
    std::thread serving([&] { server.serve(); });
    const auto health_time = [&] {
        const auto start = Clock::now();
        const std::string status =
            send_and_read(port, fmt::format("GET /health HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port));
        EXPECT_EQ(status, "HTTP/1.1 200 OK");
        return Clock::now() - start;
    };
    // The median and the 99th percentile of 100 health checks, in milliseconds. The 99th percentile
    // is printed: on a machine shared with other builds it says more about the machine. A health
    // check held up behind the slow connections would wait for their head deadline: half of it is
    // the bound, however fast the machine.
    const auto health_ms = [&](const char* when) {
        std::vector<double> times;
        for (int i = 0; i < 100; ++i)
            times.push_back(std::chrono::duration<double, std::milli>(health_time()).count());
        std::sort(times.begin(), times.end());
        std::printf("/health %s: median %.1f ms, 99th percentile %.1f ms\n", when, times[50], times[98]);
        return times[50];
    };
    (void)health_time();
    const long threads_at_start = status_value("Threads");
    const long memory_at_start_kib = status_value("VmRSS");

    // 500 connections that each send one byte of a request head every 400 ms.
    std::vector<int> slow;
    for (int i = 0; i < 500; ++i) {
        const int socket = connect_to(port);
        ASSERT_GE(socket, 0);
        slow.push_back(socket);
    }
    std::atomic<bool> dripping = true;
    std::thread drip([&] {
        const std::string head = "GET /health HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
        for (std::size_t at = 0; dripping && at < head.size(); ++at) {
            for (int socket : slow) (void)::send(socket, &head[at], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(400ms);
        }
    });

    // 10,000 malformed requests from eight clients at once.
    const auto requests = malformed_requests(port);
    std::atomic<int> next = 0;
    std::atomic<int> intake_served = 0;
    std::atomic<int> server_errors = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&] {
            for (int n; (n = next++) < 10'000;) {
                const std::string& request = requests[static_cast<std::size_t>(n) % requests.size()];
                const std::string status = send_and_read(port, request);
                if (status.starts_with("HTTP/1.1 500")) ++server_errors;
                if (status == "HTTP/1.1 200 OK" && request.find(" /api/") != std::string::npos)
                    ++intake_served;
            }
        });
    }
    for (auto& client : clients) client.join();
    // No malformed intake request is taken, and none makes the bridge fail.
    EXPECT_EQ(intake_served.load(), 0);
    EXPECT_EQ(server_errors.load(), 0);
    const double bound_ms = std::chrono::duration<double, std::milli>(head_deadline).count() / 2;
    EXPECT_LT(health_ms("with 500 slow connections open"), bound_ms);

    // The slow connections are closed by the bridge once their head deadline has passed.
    std::size_t closed = 0;
    const auto cut_by = Clock::now() + head_deadline + 60s;
    for (int socket : slow) {
        pollfd poll_entry{.fd = socket, .events = POLLIN, .revents = 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(cut_by - Clock::now());
        char byte;
        if (::poll(&poll_entry, 1, static_cast<int>(std::max<long>(left.count(), 0))) > 0 &&
            ::recv(socket, &byte, 1, MSG_DONTWAIT) <= 0)
            ++closed;
    }
    dripping = false;
    drip.join();
    for (int socket : slow) ::close(socket);
    EXPECT_EQ(closed, slow.size());
    EXPECT_LT(health_ms("afterwards"), bound_ms);

    // Idle threads expire; what is left is near the start.
    long threads = 0;
    for (const auto until = Clock::now() + 60s; Clock::now() < until; std::this_thread::sleep_for(250ms)) {
        threads = status_value("Threads");
        if (threads <= threads_at_start + 4) break;
    }
    EXPECT_LE(threads, threads_at_start + 4);
    EXPECT_LT(status_value("VmRSS") - memory_at_start_kib, 64 * 1024) << "KiB more than at the start";

    server.stop();
    serving.join();
}

}  // namespace
}  // namespace quirevane::services
