#include "services/request_head.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

namespace quirevane::services {
namespace {

constexpr std::string_view head_end = "\r\n\r\n";

// Makes poll() wake only once the socket holds at least `bytes`, so bytes already looked at do not wake it.
void wake_at(int socket, std::size_t bytes) {
    const int low_water = static_cast<int>(bytes);
    setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &low_water, sizeof low_water);
}

// Whether a line feed at or after `from` has no carriage return before it.
bool has_bare_line_feed(std::string_view head, std::size_t from) {
    for (auto at = head.find('\n', from); at != std::string_view::npos; at = head.find('\n', at + 1)) {
        if (at == 0 || head[at - 1] != '\r') return true;
    }
    return false;
}

}  // namespace

RequestHead await_request_head(int socket, std::size_t limit, std::chrono::milliseconds deadline,
                               const std::function<bool(std::size_t bytes)>& received) {
    const auto give_up_at = std::chrono::steady_clock::now() + deadline;
    std::vector<char> buffer(limit + head_end.size());
    std::size_t seen = 0;
    RequestHead verdict = RequestHead::NotSent;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up_at - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{.fd = socket, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t peeked = ::recv(socket, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (!received(peeked > 0 ? static_cast<std::size_t>(peeked) : seen)) {
            verdict = RequestHead::Cut;
            break;
        }
        // Closed by the peer (also when it woke us without new bytes), or failed.
        if (peeked <= 0 || static_cast<std::size_t>(peeked) <= seen) break;
        const std::string_view held(buffer.data(), static_cast<std::size_t>(peeked));
        // Only the new bytes and the three before them can complete the blank line.
        const std::size_t from = seen < head_end.size() ? 0 : seen - (head_end.size() - 1);
        const auto end = held.find(head_end, from);
        const std::size_t head_size = end == std::string_view::npos ? held.size() : end + head_end.size();
        if (has_bare_line_feed(held.substr(0, head_size), seen)) {
            verdict = RequestHead::BareLineFeed;
            break;
        }
        if (end != std::string_view::npos) {
            verdict = head_size <= limit ? RequestHead::Complete : RequestHead::TooLarge;
            break;
        }
        if (held.size() >= limit) {
            verdict = RequestHead::TooLarge;
            break;
        }
        seen = held.size();
        wake_at(socket, seen + 1);
    }
    wake_at(socket, 1);
    return verdict;
}

}  // namespace quirevane::services
