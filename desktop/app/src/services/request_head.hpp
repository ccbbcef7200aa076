#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace quirevane::services {

enum class RequestHead { Complete, TooLarge, NotSent, BareLineFeed, Cut };

// Waits until the socket holds a whole request head (request line and headers up to the blank line) of at
// most `limit` bytes, without taking any of it from the socket. A head that grows past `limit`, a peer that
// closes and one that has not sent the whole head within `deadline` are told apart from a complete head, so
// that no request head is buffered without bound or waited for without end. A line feed without the
// carriage return before it ends no line of a head here: such a head is told at once. Each time the
// socket wakes, `received` is told how many bytes of the head it holds; when it answers false the
// wait ends as Cut.
RequestHead await_request_head(int socket, std::size_t limit, std::chrono::milliseconds deadline,
                               const std::function<bool(std::size_t bytes)>& received);

}  // namespace quirevane::services
