/*
 * Serves test pages over loopback and keeps count of the requests. Each GET goes through handle(),
 * which records it, looks up the route, runs the handler and updates the counters, waking waiters
 * before and after the handler. One mutex guards routes, recorded requests and counters, and it is
 * released while a handler runs, so handlers can overlap and may call back into the server.
 */
#include "page_server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "loopback_serving.hpp"

namespace quirevane::test_support {

struct PageServer::Serving {
    httplib::Server server;
    std::thread thread;
};

PageServer::PageServer() : serving_(std::make_unique<Serving>()) {
    httplib::Server& server = serving_->server;
    // A handler held back in wait_for occupies its worker thread, so the pool has to exceed the
    // number of requests a test keeps open. The server takes ownership of the pool.
    server.new_task_queue = [] { return new httplib::ThreadPool(96); };
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    });
    int listening_socket = -1;
    // Binding runs this callback, which is how the listening socket is obtained for the listen()
    // call below. It writes to a local variable, so binding must happen inside this constructor.
    server.set_socket_options([&listening_socket](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listening_socket = socket;
    });
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("page server: cannot bind a loopback port");
    // The library listens with a backlog of 5: a converter that opens many connections at once
    // would see dropped handshakes and one-second retransmits that no real web server causes.
    ::listen(listening_socket, SOMAXCONN);
    start_serving(server, serving_->thread);
}

PageServer::~PageServer() {
    {
        // The flag is set and announced before stop(), so handlers waiting on `stopping` can
        // return. The join would otherwise last until their timeouts run out.
        std::lock_guard lock(mutex_);
        stats_.stopping = true;
    }
    changed_.notify_all();
    serving_->server.stop();
    serving_->thread.join();
}

std::string PageServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void PageServer::page(const std::string& path, std::string body, std::string content_type, int status) {
    route(path, [body = std::move(body), content_type = std::move(content_type), status](
                    const httplib::Request&, httplib::Response& response) {
        answer(response, status, body, content_type);
    });
}

void answer(httplib::Response& response, int status, const std::string& body,
            const std::string& content_type) {
    response.status = status;
    response.set_content(body, content_type);
}

void PageServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // A later call for the same path replaces the earlier handler; requests already running keep
    // their own copy.
    routes_[path] = std::move(handler);
}

PageServerStats PageServer::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

std::vector<Headers> PageServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = requests_.find(path);
    return found == requests_.end() ? std::vector<Headers>{} : found->second;
}

bool PageServer::wait_for(const std::function<bool(const PageServerStats&)>& condition,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition runs with mutex_ held, so it must use the counters it is given; calling
    // stats() or requests() from it would deadlock.
    return changed_.wait_for(lock, timeout, [&] { return condition(stats_); });
}

void PageServer::handle(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the route lookup, so requests answered with 404 are listed too.
        requests_[request.path].emplace_back(request.headers.begin(), request.headers.end());
        ++stats_.started;
        ++stats_.in_flight;
        stats_.max_in_flight = std::max(stats_.max_in_flight, stats_.in_flight);
        auto found = routes_.find(request.path);
        if (found != routes_.end()) handler = found->second;
    }
    changed_.notify_all();
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
    }
    {
        std::lock_guard lock(mutex_);
        --stats_.in_flight;
        // Counts the handler's return; the library sends the response after that, so the client
        // may not have it yet.
        ++stats_.finished;
    }
    changed_.notify_all();
}

}  // namespace quirevane::test_support
