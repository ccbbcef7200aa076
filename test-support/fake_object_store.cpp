/*
 * Takes PUT uploads over loopback HTTP on a background thread and records the path, query,
 * headers, length and checksum of each body it reads. The constructor routes all paths to handle,
 * which copies the current behaviour first and then stalls, or reads the body and refuses or
 * accepts. Test threads and server threads share the behaviour, the uploads and the stop flag
 * under one mutex.
 */
#include "fake_object_store.hpp"

#include <httplib.h>

#include <stdexcept>
#include <thread>

#include "loopback_serving.hpp"

namespace quirevane::test_support {

struct FakeObjectStore::Serving {
    httplib::Server server;
    std::thread thread;
};

std::string StoredUpload::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string{} : found->second;
}

// Passing an earlier result as the seed continues that hash: "ab" and then "c" gives the same
// value as "abc" at once. The cast keeps bytes from 0x80 up from being sign-extended where char is
// signed.
std::uint64_t fnv1a_64(std::string_view bytes, std::uint64_t seed) {
    std::uint64_t hash = seed;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    return hash;
}

FakeObjectStore::FakeObjectStore() : serving_(std::make_unique<Serving>()) {
    httplib::Server& server = serving_->server;
    server.Put(".*", [this](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& content) { handle(request, response, content); });
    port_ = serve_on_free_loopback_port(server, serving_->thread, "fake object store");
}

// The flag and the notification must come before stop and join, since a stalled handler waits for
// nothing else and would keep the join from returning.
FakeObjectStore::~FakeObjectStore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_changed_.notify_all();
    serving_->server.stop();
    serving_->thread.join();
}

std::string FakeObjectStore::url(const std::string& path_and_query) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

void FakeObjectStore::set_behaviour(Behaviour behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
}

void FakeObjectStore::clear() {
    std::lock_guard lock(mutex_);
    behaviour_ = Behaviour::Accept;
    uploads_.clear();
}

std::vector<StoredUpload> FakeObjectStore::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

void FakeObjectStore::handle(const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& content) {
    Behaviour behaviour;
    {
        std::unique_lock lock(mutex_);
        behaviour = behaviour_;
        // A stalled request is never recorded. The wait releases the mutex, so other requests and
        // the test's calls go on meanwhile.
        if (behaviour == Behaviour::Stall) {
            stopping_changed_.wait(lock, [this] { return stopping_; });
            return;
        }
    }
    StoredUpload upload;
    upload.path = request.path;
    const auto query_start = request.target.find('?');
    if (query_start != std::string::npos) upload.query = request.target.substr(query_start + 1);
    upload.headers = Headers(request.headers.begin(), request.headers.end());
    upload.checksum = fnv1a_64({});
    content([&](const char* data, std::size_t length) {
        upload.received_bytes += length;
        upload.checksum = fnv1a_64({data, length}, upload.checksum);
        return true;
    });
    {
        // Recorded before the status is chosen, so a refused upload shows up in uploads() too.
        std::lock_guard lock(mutex_);
        uploads_.push_back(std::move(upload));
    }
    if (behaviour == Behaviour::Refuse) {
        response.status = 403;
        response.set_content(refusal_body, "application/xml");
        return;
    }
    response.status = 200;
    response.set_header("ETag", "\"fake\"");
}

}  // namespace quirevane::test_support
