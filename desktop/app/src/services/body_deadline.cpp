/*
 * Wraps a content reader so that the clock is checked before a piece or part header reaches the
 * caller's callbacks; a read still waiting for bytes is not interrupted.
 */
#include "services/body_deadline.hpp"

#include <utility>

namespace quirevane::services {

bool BodyDeadline::still_in_time() {
    // Set only when a piece is refused, so a body that ended in time never counts as late
    // afterwards.
    if (!passed_ && std::chrono::steady_clock::now() >= at_) passed_ = true;
    return !passed_;
}

httplib::ContentReader BodyDeadline::guard(const httplib::ContentReader& content) {
    const auto in_time = [this](httplib::ContentReceiver receiver) {
        return [this, receiver = std::move(receiver)](const char* data, std::size_t length) {
            return still_in_time() && receiver(data, length);
        };
    };
    // Both lambdas copy in_time, which ends with guard(), but only refer to content.
    return httplib::ContentReader(
        [&content, in_time](httplib::ContentReceiver receiver) {
            return content(in_time(std::move(receiver)));
        },
        [this, &content, in_time](httplib::MultipartContentHeader header, httplib::ContentReceiver receiver) {
            return content(
                [this, header = std::move(header)](const httplib::MultipartFormData& part) {
                    return still_in_time() && header(part);
                },
                in_time(std::move(receiver)));
        });
}

}  // namespace quirevane::services
