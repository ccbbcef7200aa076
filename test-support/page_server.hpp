#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recorded_headers.hpp"

namespace quirevane::test_support {

// Counters of a PageServer, as one consistent snapshot.
struct PageServerStats {
    std::size_t started = 0;        // requests whose handler began
    std::size_t finished = 0;       // requests whose handler returned
    std::size_t in_flight = 0;      // started and not yet finished
    std::size_t max_in_flight = 0;  // the largest in_flight seen
    bool stopping = false;          // the server is being destroyed
};

// A web server on 127.0.0.1 (a free port) whose GET routes the test sets: whole pages or its own
// handlers. It serves from construction until destruction, with a worker pool large enough that
// its own threads never limit how many requests run at once, and counts the requests per path
// and how many run at the same time. Unknown paths answer 404.
class PageServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    PageServer();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // "http://127.0.0.1:<port>" followed by `path` ("/a/b").
    std::string url(const std::string& path) const;
    int port() const { return port_; }

    // Serves `body` at `path` (exact match).
    void page(const std::string& path, std::string body,
              std::string content_type = "text/html; charset=utf-8", int status = 200);
    // Serves `path` with the test's own handler, called on the server's threads.
    void route(const std::string& path, Handler handler);

    PageServerStats stats() const;
    // Requests that reached `path`, with their headers, in arrival order.
    std::vector<Headers> requests(const std::string& path) const;
    // Waits until `condition` holds for the counters, re-checked at every change; false when
    // `timeout` passed first. Handlers can call it to hold their answer back.
    bool wait_for(const std::function<bool(const PageServerStats&)>& condition,
                  std::chrono::milliseconds timeout) const;

private:
    struct Serving;

    void handle(const httplib::Request& request, httplib::Response& response);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Handler> routes_;
    std::map<std::string, std::vector<Headers>> requests_;
    PageServerStats stats_;
    int port_ = 0;
    std::unique_ptr<Serving> serving_;
};

// For a handler that answers no more than a status and a body.
void answer(httplib::Response& response, int status, const std::string& body,
            const std::string& content_type = "text/html; charset=utf-8");

}  // namespace quirevane::test_support
