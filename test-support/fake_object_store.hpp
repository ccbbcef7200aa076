#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "recorded_headers.hpp"

namespace quirevane::test_support {

// One PUT as the fake object store received it. The body is not kept: only its length and a
// checksum of its bytes, so a large upload costs the test no memory.
struct StoredUpload {
    std::string path;
    std::string query;  // without "?"
    Headers headers;
    std::uint64_t received_bytes = 0;
    std::uint64_t checksum = 0;  // fnv1a_64 of the bytes received
    bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string header(const std::string& name) const;
};

// FNV-1a (64 bit) over the bytes, continuing from `seed`.
std::uint64_t fnv1a_64(std::string_view bytes, std::uint64_t seed = 14695981039346656037ULL);

// Object storage behind presigned addresses, on 127.0.0.1 (a free port): takes PUTs of any path,
// reading the body as a stream. It answers 200, or 403 with an XML body, or holds the request
// without reading it until the store is destroyed.
class FakeObjectStore {
public:
    enum class Behaviour { Accept, Refuse, Stall };

    FakeObjectStore();
    ~FakeObjectStore();
    FakeObjectStore(const FakeObjectStore&) = delete;
    FakeObjectStore& operator=(const FakeObjectStore&) = delete;

    // "http://127.0.0.1:<port>" followed by `path_and_query`.
    std::string url(const std::string& path_and_query) const;
    void set_behaviour(Behaviour behaviour);
    // The XML body of a refusal.
    static constexpr const char* refusal_body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>AccessDenied</Code>"
        "<Message>Request has expired</Message></Error>";
    std::vector<StoredUpload> uploads() const;
    // Back to accepting, with no uploads recorded.
    void clear();

private:
    struct Serving;

    void handle(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader& content);

    int port_ = 0;
    std::unique_ptr<Serving> serving_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_changed_;
    Behaviour behaviour_ = Behaviour::Accept;
    std::vector<StoredUpload> uploads_;
    bool stopping_ = false;
};

}  // namespace quirevane::test_support
