/*
 * A small HTTP server on threads: one accepts connections, and each connection gets its own thread
 * that reads requests in a loop and answers, drops or refuses them by path. The tables of answers,
 * drops and counts, the list of open connections and the stop flag are shared between these
 * threads and the test, guarded by one mutex. The destructor wakes the blocked threads by shutting
 * their sockets down and then joins them.
 */
#include "dropping_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace quirevane::test_support {
namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

// The value of "Content-Length" in a request head, 0 when it has none.
std::size_t content_length(std::string_view head) {
    // Header names are case-insensitive, hence the lowered copy. The line break in the search text
    // ties the match to the start of a line; with it the text is 17 characters long, which is the
    // offset to the value.
    const std::string lowered = lower(head);
    const std::size_t at = lowered.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::strtoull(lowered.c_str() + at + 17, nullptr, 10);
}

bool send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the test process. A send may also take only part of the bytes, hence the loop.
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace

DroppingPeer::DroppingPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads back which port it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("DroppingPeer: no loopback port could be bound");
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and the port are settled.
    accepting_ = std::thread([this] { accept_connections(); });
}

DroppingPeer::~DroppingPeer() {
    {
        // Setting the flag and shutting the connections down under one lock leaves no gap: a
        // connection accepted later finds the flag set and is closed. Shutdown merely wakes the
        // blocked recv; the serving thread still closes its own descriptor.
        std::lock_guard guard(mutex_);
        stopping_ = true;
        for (const int connection : open_connections_) ::shutdown(connection, SHUT_RDWR);
    }
    ::shutdown(listener_, SHUT_RDWR);
    // The accepting thread goes first because it adds to serving_. After that the list no longer
    // changes and is walked without the mutex, which each serving thread needs to finish.
    accepting_.join();
    for (auto& thread : serving_) thread.join();
    ::close(listener_);
}

std::string DroppingPeer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void DroppingPeer::answer(const std::string& path, std::string body) {
    std::lock_guard guard(mutex_);
    answers_[path] = std::move(body);
}

void DroppingPeer::drop(const std::string& path) {
    std::lock_guard guard(mutex_);
    dropped_.insert(path);
}

std::size_t DroppingPeer::received(const std::string& method, const std::string& path) const {
    std::lock_guard guard(mutex_);
    // Looks up with find, so asking about a request that never came adds no entry.
    const auto found = received_.find({method, path});
    return found == received_.end() ? 0 : found->second;
}

std::size_t DroppingPeer::connections() const {
    std::lock_guard guard(mutex_);
    return accepted_;
}

void DroppingPeer::accept_connections() {
    for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        std::lock_guard guard(mutex_);
        if (stopping_) {
            ::close(connection);
            return;
        }
        ++accepted_;
        open_connections_.push_back(connection);
        serving_.emplace_back([this, connection] { serve(connection); });
    }
}

void DroppingPeer::serve(int connection) {
    // Lives across requests: bytes of a following request that arrived early stay here for the
    // next round.
    std::string buffer;
    char chunk[4096];
    bool open = true;
    while (open) {
        std::size_t head_end = buffer.find("\r\n\r\n");
        while (head_end == std::string::npos) {
            const ssize_t read = ::recv(connection, chunk, sizeof chunk, 0);
            if (read <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(read));
            head_end = buffer.find("\r\n\r\n");
        }
        if (head_end == std::string::npos) break;
        const std::string head = buffer.substr(0, head_end);
        // The 4 is the blank line after the head: a head of 100 bytes with a body of 20 makes 124.
        const std::size_t whole = head_end + 4 + content_length(head);
        while (buffer.size() < whole) {
            const ssize_t read = ::recv(connection, chunk, sizeof chunk, 0);
            if (read <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(read));
        }
        // A request cut off midway is not counted.
        if (buffer.size() < whole) break;
        buffer.erase(0, whole);

        const std::size_t method_end = head.find(' ');
        const std::size_t target_end = head.find(' ', method_end + 1);
        const std::string method = head.substr(0, method_end);
        std::string path = head.substr(method_end + 1, target_end - method_end - 1);
        // "/tabs?id=1" is counted and looked up as "/tabs"; without a "?" the path stays whole.
        path = path.substr(0, path.find('?'));

        std::string reply;
        {
            std::lock_guard guard(mutex_);
            ++received_[{method, path}];
            // Dropping wins over an answer set for the same path, and the request has been counted
            // by then.
            if (dropped_.contains(path)) {
                open = false;
            } else if (const auto found = answers_.find(path); found != answers_.end()) {
                reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(found->second.size()) + "\r\n\r\n" + found->second;
            } else {
                reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            }
        }
        // Sent after the lock is released, so a slow client does not hold up the other
        // connections.
        if (open) open = send_all(connection, reply);
    }
    // The descriptor leaves the list before it is closed, under the same lock; otherwise the
    // destructor could shut down an unrelated socket that was given the same number.
    std::lock_guard guard(mutex_);
    std::erase(open_connections_, connection);
    ::close(connection);
}

}  // namespace quirevane::test_support
