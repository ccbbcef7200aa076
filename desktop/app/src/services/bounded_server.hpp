#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

#include "services/transfer_board.hpp"

namespace quirevane::services {

struct ConnectionLimits {
    std::size_t max_connections = 512;
    std::size_t max_head_bytes = 65'536;
    std::chrono::milliseconds head_deadline{10'000};
    // How long one read of a request waits for the client's next bytes (the HTTP library's own
    // time-out); a body that stops coming for longer is given up and refused with 408.
    std::chrono::milliseconds read_wait{5'000};
    // After its answer, a connection reads what the client still sends (the rest of a body the
    // answer refused) until the client closes, a read waits read_wait in vain, or this time is up.
    std::chrono::milliseconds closing_linger{30'000};
    // Requests to /api/tabs and /api/urls served at once; each may wait for the window.
    std::size_t max_intake_requests = 128;
    // Once the head is in, the body must come at least this fast (after a grace period), so that
    // clients that drip it cannot hold the intake requests.
    std::chrono::milliseconds body_grace{10'000};
    std::size_t min_body_bytes_per_second = 16'384;
    // What the bodies of the requests served at once may hold together: two bodies of the largest
    // size a route takes (200 MiB). A request whose body finds no room is refused before it is read.
    std::size_t max_body_bytes_in_flight = 2 * 209'715'200;
    // Small bodies (a URL list, tabs of ordinary size) have room of their own beside that, which
    // larger ones never take, and larger ones leave intake requests to them: however many large
    // uploads are in flight, a small one is served.
    std::size_t small_body_bytes = 2'097'152;
    std::size_t small_body_bytes_in_flight = 64 * 1'048'576;
    std::size_t max_large_intake_requests = 64;
    // However fast it keeps coming, a body must be in within this time (loopback needs seconds for
    // the largest); past it the read is cut and the request refused with 408.
    std::chrono::milliseconds body_deadline{600'000};
    // When a request finds no connection, intake slot or body room free, the transfers furthest
    // behind this pace make way for it (0: none does); see TransferBoard.
    std::size_t loopback_bytes_per_second = 1'048'576;
};

// The HTTP library's server with bounds on what clients can hold: at most max_connections served at once
// (others are answered 503, unless transfers behind the loopback pace are cut to make way), a request head of
// at most max_head_bytes (431) that must have arrived within head_deadline (else the connection is closed)
// with CRLF line ends (400), a body that keeps a minimum pace and whose reading ends at the latest body_grace
// after body_deadline, and one request per connection, so that every request passes these checks and an idle
// connection holds no thread.
class BoundedServer final : public httplib::Server {
public:
    explicit BoundedServer(ConnectionLimits limits = {});

    // The connections served and what they hold, intake requests and their bodies included.
    TransferBoard& transfers() { return transfers_; }

private:
    bool process_and_close_socket(socket_t socket) override;

    ConnectionLimits limits_;
    TransferBoard transfers_;
};

}  // namespace quirevane::services
