#pragma once

#include <chrono>
#include <cstddef>

namespace quirevane::services {

enum class RequestHead { Complete, TooLarge, NotSent, BareLineFeed };

// Waits until the socket holds a whole request head (request line and headers up to the blank line) of at
// most `limit` bytes, without taking any of it from the socket. A head that grows past `limit`, a peer that
// closes and one that has not sent the whole head within `deadline` are told apart from a complete head, so
// that no request head is buffered without bound or waited for without end. A line feed without the
// carriage return before it ends no line of a head here: such a head is told at once.
RequestHead await_request_head(int socket, std::size_t limit, std::chrono::milliseconds deadline);

}  // namespace quirevane::services
