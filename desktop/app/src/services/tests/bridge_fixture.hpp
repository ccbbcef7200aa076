/*
 * Gives a test a live bridge server and a client to call it with. BridgeTest builds the bus and
 * console first and starts the bridge on them, and send() turns a path into a full address and
 * returns the reply. The multipart helpers share one boundary, so a request needs both the header
 * from multipart_content_type() and the body from multipart_body().
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/net/http_client.hpp"
#include "fake_event_bus.hpp"
#include "recording_console.hpp"
#include "services/http_server.hpp"

namespace quirevane::services {
using quirevane::common::HttpClient;
using quirevane::common::HttpHeader;
using quirevane::common::HttpReply;
}  // namespace quirevane::services

namespace quirevane::services::testing {

using namespace std::chrono_literals;
using test_support::FakeEventBus;

// A bridge server on a free loopback port, serving on a thread of its own for one test.
struct RunningBridge {
    explicit RunningBridge(FakeEventBus& bus, BridgeOptions options, ConnectionLimits limits = {})
        : server(bus, std::move(options), infrastructure::runtime(), limits) {
        // Port 0 lets the system pick a free port. Binding comes before the thread starts, so
        // url() has the real port once the constructor returns.
        auto bound = server.bind(0);
        if (!bound) throw std::runtime_error(bound.error());
        port = *bound;
        serving = std::thread([this] { server.serve(); });
    }
    ~RunningBridge() {
        // serve() runs until stopped, so the join would hang without the stop before it.
        server.stop();
        serving.join();
    }

    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
    }

    BridgeServer server;
    int port = 0;
    std::thread serving;
};

struct BridgeTest : ::testing::Test {
    // Members are destroyed in reverse order: the bridge stops before the bus and console it was
    // built on go away.
    FakeEventBus bus;
    RecordingConsole console;
    RunningBridge bridge{bus, BridgeOptions{.ready_wait = 2s, .console = console.writer()}};
    HttpClient client{10s};

    HttpReply send(std::string method, std::string_view path, std::vector<HttpHeader> headers = {},
                   std::optional<std::string> body = std::nullopt) {
        auto reply = client.send({.method = std::move(method),
                                  .url = bridge.url(path),
                                  .headers = std::move(headers),
                                  .query = {},
                                  .body = std::move(body)});
        if (!reply) throw std::runtime_error(reply.error().message);
        return std::move(*reply);
    }
};

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string content;
    std::string filename = {};
    std::string content_type = {};
};

inline constexpr char kBoundary[] = "quirevane-test-boundary";

inline HttpHeader multipart_content_type() {
    return {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary};
}

// Text goes in unescaped. The part {"tabs", "[]"} becomes the delimiter line, the disposition
// line, an empty line and "[]"; an empty list leaves just the closing delimiter.
inline std::string multipart_body(const std::vector<FormPart>& parts) {
    std::string body;
    for (const auto& part : parts) {
        body += std::string("--") + kBoundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
        body += "\r\n";
        if (!part.content_type.empty()) body += "Content-Type: " + part.content_type + "\r\n";
        body += "\r\n" + part.content + "\r\n";
    }
    body += std::string("--") + kBoundary + "--\r\n";
    return body;
}

}  // namespace quirevane::services::testing
