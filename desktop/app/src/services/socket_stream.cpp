/*
 * Waits with poll before each recv or send, so a silent peer costs a bounded time instead of
 * blocking the thread. Reads have a second bound once keep_pace is called: the bytes read so far
 * earn further waiting time, which read_wait works out anew for each read. When a transfer is
 * attached, read also asks it for leave and reports progress to it.
 */
#include "services/socket_stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace quirevane::services {
namespace {

bool wait_for(int socket, short events, std::chrono::milliseconds timeout) {
    pollfd waiting{.fd = socket, .events = events, .revents = 0};
    int ready = 0;
    do {
        ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // A hang-up or socket error counts as ready, so that the recv or send that follows returns the
    // end or the error at once.
    return ready > 0 && (waiting.revents & (events | POLLHUP | POLLERR)) != 0;
}

void address_of(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

void SocketStream::keep_pace(ReadingPace pace) {
    pace_ = pace;
    // Time and bytes count from this call, so what was read earlier earns nothing.
    paced_since_ = std::chrono::steady_clock::now();
    paced_bytes_ = 0;
}

std::chrono::milliseconds SocketStream::read_wait() const {
    if (!pace_) return read_timeout_;
    // With a grace of 1 s and 1000 bytes per second, 500 bytes read earn 500 ms, so 1500 ms are
    // allowed; 1200 ms after keep_pace, 300 ms are left. A rate of 0 earns nothing and must not
    // reach the division.
    const auto earned = std::chrono::milliseconds(
        pace_->bytes_per_second == 0 ? 0 : paced_bytes_ * 1000 / pace_->bytes_per_second);
    const auto allowed = std::min(pace_->grace + earned, pace_->longest);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(paced_since_ + allowed -
                                                                            std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), read_timeout_);
}

bool SocketStream::is_readable() const {
    const auto wait = read_wait();
    // Once the pace has run out this is false without a poll, even if bytes are already waiting.
    return wait.count() > 0 && wait_for(socket_, POLLIN, wait);
}

bool SocketStream::is_writable() const {
    return wait_for(socket_, POLLOUT, write_timeout_);
}

ssize_t SocketStream::read(char* data, std::size_t size) {
    if (transfer_ && !transfer_->await_client()) return -1;
    const bool readable = is_readable();
    // Asked before the time-out is handled, so a read refused here is not also reported as fallen
    // behind.
    if (transfer_ && !transfer_->client_answered()) return -1;
    if (!readable) {
        if (transfer_) transfer_->body_fell_behind();
        return -1;
    }
    ssize_t received = 0;
    do {
        received = ::recv(socket_, data, size, 0);
    } while (received < 0 && errno == EINTR);
    // Zero means the peer closed and a negative value an error; neither counts as progress.
    if (received > 0) {
        paced_bytes_ += static_cast<std::size_t>(received);
        if (transfer_) transfer_->body_received(static_cast<std::size_t>(received));
    }
    return received;
}

ssize_t SocketStream::write(const char* data, std::size_t size) {
    if (!is_writable()) return -1;
    ssize_t sent = 0;
    do {
        sent = ::send(socket_, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

void SocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // On failure ip and port keep the caller's values.
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        address_of(address, ip, port);
}

void SocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        address_of(address, ip, port);
}

}  // namespace quirevane::services
