/*
 * Answers HTTP requests on loopback from a table of canned replies keyed by method and path, and
 * keeps a record of what arrived. Tests fill the table and read the record from their own threads
 * while server threads run handle, so one mutex guards both. A single condition variable announces
 * new requests, ended delays and shutdown, and its waiters each check their own condition.
 */
#include "fake_service.hpp"

#include <httplib.h>

#include <stdexcept>
#include <thread>

#include "loopback_serving.hpp"

namespace quirevane::test_support {

struct FakeService::Serving {
    httplib::Server server;
    std::thread thread;
};

std::string RecordedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string{} : found->second;
}

CannedReply CannedReply::with_delay(std::chrono::milliseconds held_back) const {
    CannedReply copy = *this;
    copy.delay = held_back;
    return copy;
}

CannedReply CannedReply::with_header(std::string name, std::string value) const {
    CannedReply copy = *this;
    copy.headers.emplace(std::move(name), std::move(value));
    return copy;
}

FakeService::FakeService() : serving_(std::make_unique<Serving>()) {
    httplib::Server& server = serving_->server;
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    port_ = serve_on_free_loopback_port(server, serving_->thread, "fake service");
}

// Waking the held-back replies first lets their handlers finish at once. Otherwise the join could
// last as long as the longest delay.
FakeService::~FakeService() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    serving_->server.stop();
    serving_->thread.join();
}

std::string FakeService::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeService::reply(const std::string& method, const std::string& path, CannedReply reply) {
    std::lock_guard lock(mutex_);
    replies_[{method, path}] = std::move(reply);
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Resetting the flag makes delays count again after an earlier end_delays.
void FakeService::clear() {
    std::lock_guard lock(mutex_);
    replies_.clear();
    requests_.clear();
    delays_ended_ = false;
}

// Counts all requests since construction or the last clear, so earlier ones count towards `count`;
// if enough have arrived already, it returns at once.
bool FakeService::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void FakeService::end_delays() {
    {
        std::lock_guard lock(mutex_);
        delays_ended_ = true;
    }
    changed_.notify_all();
}

void FakeService::handle(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    const auto query_start = request.target.find('?');
    // Recorded before the lookup and any delay, so a test can see a request whose reply is still
    // held back, as well as one that gets 404.
    requests_.push_back(
        {request.method, request.path,
         query_start == std::string::npos ? std::string{} : request.target.substr(query_start + 1),
         Headers(request.headers.begin(), request.headers.end()), request.body});
    changed_.notify_all();

    // The query plays no part in the match: a request for "/a?x=1" finds the reply set for "/a".
    const auto found = replies_.find({request.method, request.path});
    if (found == replies_.end()) {
        response.status = 404;
        return;
    }
    // A copy, because the wait below releases the mutex and reply() or clear() may then change or
    // remove the table entry.
    const CannedReply reply = found->second;
    if (reply.delay.count() > 0) {
        changed_.wait_for(lock, reply.delay, [&] { return stopping_ || delays_ended_; });
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    response.set_content(reply.body, reply.content_type.c_str());
}

}  // namespace quirevane::test_support
