#include "fake_object_store.hpp"

#include <stdexcept>

#include "loopback_serving.hpp"

namespace quirevane::test_support {

std::string StoredUpload::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string{} : found->second;
}

std::uint64_t fnv1a_64(std::string_view bytes, std::uint64_t seed) {
    std::uint64_t hash = seed;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    return hash;
}

FakeObjectStore::FakeObjectStore() {
    server_.Put(".*", [this](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& content) { handle(request, response, content); });
    port_ = serve_on_free_loopback_port(server_, serving_, "fake object store");
}

FakeObjectStore::~FakeObjectStore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_changed_.notify_all();
    server_.stop();
    serving_.join();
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
    behaviour_ = Behaviour::accept;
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
        if (behaviour == Behaviour::stall) {
            stopping_changed_.wait(lock, [this] { return stopping_; });
            return;
        }
    }
    StoredUpload upload;
    upload.path = request.path;
    const auto query_start = request.target.find('?');
    if (query_start != std::string::npos) upload.query = request.target.substr(query_start + 1);
    upload.headers = request.headers;
    upload.checksum = fnv1a_64({});
    content([&](const char* data, std::size_t length) {
        upload.received_bytes += length;
        upload.checksum = fnv1a_64({data, length}, upload.checksum);
        return true;
    });
    {
        std::lock_guard lock(mutex_);
        uploads_.push_back(std::move(upload));
    }
    if (behaviour == Behaviour::refuse) {
        response.status = 403;
        response.set_content(refusal_body, "application/xml");
        return;
    }
    response.status = 200;
    response.set_header("ETag", "\"fake\"");
}

}  // namespace quirevane::test_support
