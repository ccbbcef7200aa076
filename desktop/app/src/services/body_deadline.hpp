#pragma once

#include <httplib.h>

#include <chrono>

namespace quirevane::services {

// The body of one request read against a deadline: once it has passed, the next piece of the body
// is refused, which ends the read, and passed() says that this is why it ended.
class BodyDeadline {
public:
    explicit BodyDeadline(std::chrono::steady_clock::time_point at) : at_(at) {}
    BodyDeadline(const BodyDeadline&) = delete;
    BodyDeadline& operator=(const BodyDeadline&) = delete;

    // Reads from `content` as long as the deadline has not passed; `content` and this deadline must
    // outlive the reader.
    httplib::ContentReader guard(const httplib::ContentReader& content);
    bool passed() const { return passed_; }

private:
    bool still_in_time();

    std::chrono::steady_clock::time_point at_;
    bool passed_ = false;
};

}  // namespace quirevane::services
