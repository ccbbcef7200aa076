#include "services/bounded_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "services/request_head.hpp"
#include "services/socket_stream.hpp"

namespace quirevane::services {
namespace {

constexpr std::string_view busy_reply =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view head_too_large_reply =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view bad_request_reply =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view head_cut_reply =
    "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 90\r\n"
    "Connection: close\r\n\r\n"
    "The request came too slowly and was cut off to make room for others. Please send it again.";

// How long a closing connection goes on reading, and throwing away, what its client still sends.
struct Lingering {
    std::chrono::milliseconds idle_wait;
    std::chrono::milliseconds longest;
    std::size_t most_bytes;
};

// A client refused or cut to make room is given a short while and a bounded amount.
constexpr Lingering after_refusal{std::chrono::milliseconds(100), std::chrono::seconds(1), 1 << 20};

// Reads what the client still sends after its answer, until it closes or `lingering` runs out,
// so that closing with unread bytes does not reset the connection before the client has read its
// answer: a client still sending a body the answer refused reads it, stops sending, and closes.
void linger(int socket, Lingering lingering) {
    ::shutdown(socket, SHUT_WR);
    const auto give_up_at = std::chrono::steady_clock::now() + lingering.longest;
    SocketStream draining(socket, lingering.idle_wait, std::chrono::milliseconds(0));
    char buffer[16'384];
    for (std::size_t drained = 0;
         drained < lingering.most_bytes && std::chrono::steady_clock::now() < give_up_at;) {
        const ssize_t received = draining.read(buffer, sizeof buffer);
        if (received <= 0) break;
        drained += static_cast<std::size_t>(received);
    }
}

void send_refusal(int socket, SocketStream& stream, std::string_view reply) {
    stream.write(reply.data(), reply.size());
    linger(socket, after_refusal);
}

std::chrono::milliseconds as_duration(time_t seconds, time_t microseconds) {
    return std::chrono::milliseconds(seconds * 1000 + microseconds / 1000);
}

}  // namespace

BoundedServer::BoundedServer(ConnectionLimits limits)
    : limits_(limits),
      transfers_(BridgeRoom{.max_connections = limits.max_connections,
                            .max_intake_requests = limits.max_intake_requests,
                            .bodies = {.shared_bytes = limits.max_body_bytes_in_flight,
                                       .small_bytes = limits.small_body_bytes_in_flight,
                                       .small_body_bytes = limits.small_body_bytes,
                                       .max_large_bodies = limits.max_large_intake_requests},
                            .pace = {.bytes_per_second = limits.loopback_bytes_per_second}}) {
    set_read_timeout(limits.read_wait);
}

bool BoundedServer::process_and_close_socket(socket_t socket) {
    SocketStream stream(socket, as_duration(read_timeout_sec_, read_timeout_usec_),
                        as_duration(write_timeout_sec_, write_timeout_usec_));
    bool served = false;
    // The place is left before the socket is closed, so that no cut reaches a socket number reused.
    if (auto place = transfers_.admit_connection(socket); !place) {
        send_refusal(socket, stream, busy_reply);
    } else {
        Transfer& transfer = place->transfer();
        const ServingTransfer serving(transfer);
        RequestHead head =
            await_request_head(socket, limits_.max_head_bytes, limits_.head_deadline,
                               [&](std::size_t bytes) { return transfer.head_received(bytes); });
        if (head == RequestHead::Complete && !transfer.begin_body()) head = RequestHead::Cut;
        switch (head) {
            case RequestHead::Complete: {
                // The intake cuts a body at its deadline with a reply that says so; this cut, a
                // grace later, also ends a body that reaches no handler's reading.
                stream.keep_pace({limits_.body_grace, limits_.min_body_bytes_per_second,
                                  limits_.body_deadline + limits_.body_grace});
                stream.report_to(transfer);
                bool closed = false;
                served = process_request(stream, true, closed, nullptr);
                // An answer given before the body was read (a refusal) leaves the rest of it coming.
                linger(socket, transfer.was_cut() || transfer.fell_behind()
                                   ? after_refusal
                                   : Lingering{limits_.read_wait, limits_.closing_linger, SIZE_MAX});
                break;
            }
            case RequestHead::TooLarge:
                send_refusal(socket, stream, head_too_large_reply);
                break;
            case RequestHead::BareLineFeed:
                send_refusal(socket, stream, bad_request_reply);
                break;
            case RequestHead::Cut:
                send_refusal(socket, stream, head_cut_reply);
                break;
            case RequestHead::NotSent:
                break;
        }
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return served;
}

}  // namespace quirevane::services
