#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "recorded_headers.hpp"

namespace quirevane::test_support {

// One request as the fake service received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // the raw query string, without "?"
    Headers headers;
    std::string body;

    bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string header(const std::string& name) const;
};

// What the fake service answers to one method and path.
struct CannedReply {
    CannedReply(int status = 200, std::string body = {}, std::string content_type = "application/json")
        : status(status), body(std::move(body)), content_type(std::move(content_type)) {}

    // The reply is held back this long (ended early when the service stops).
    CannedReply with_delay(std::chrono::milliseconds held_back) const;
    CannedReply with_header(std::string name, std::string value) const;

    int status;
    std::string body;
    std::string content_type;
    std::chrono::milliseconds delay{0};
    Headers headers;
};

// A stand-in for an outside HTTP peer on 127.0.0.1 (a free port), serving from the moment it is
// built until it is destroyed. Every request is recorded; requests without a canned reply get 404
// with an empty body.
class FakeService {
public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // "http://127.0.0.1:<port>", without a trailing slash.
    std::string base_url() const;
    int port() const { return port_; }

    void reply(const std::string& method, const std::string& path, CannedReply reply);

    std::vector<RecordedRequest> requests() const;
    // Forgets the canned replies and the recorded requests, for a service shared by several tests.
    void clear();
    // Waits until at least `count` requests arrived; false when `timeout` passed first.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Answers every reply held back by its delay now, and later ones at once: a test holds a
    // reply with a long delay and lets it go once it has seen what happens meanwhile.
    void end_delays();

private:
    struct Serving;

    void handle(const httplib::Request& request, httplib::Response& response);

    int port_ = 0;
    std::unique_ptr<Serving> serving_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, CannedReply> replies_;
    std::vector<RecordedRequest> requests_;
    bool stopping_ = false;
    bool delays_ended_ = false;
};

}  // namespace quirevane::test_support
