#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The texts that carry an invocation from a page to the shell and its reply back. The page posts
// each invocation with a number of its own; the reply goes back by the road the events take, as
// one of the messages the shell hands the page in one script call, and names that number.
namespace quirevane::shell {

// One invocation as a page posts it: its number in decimal, a line feed, then the invocation's
// JSON text (or the small text that names an uploaded one).
struct PostedInvocation {
    std::uint64_t id = 0;
    std::string_view text;
};

// None when the message does not start with a number and a line feed.
std::optional<PostedInvocation> read_posted_invocation(std::string_view message);

// {"reply":id,"value":<the result's JSON text>} or {"reply":id,"error":"<the error text>"}.
// Bytes that are not UTF-8 become U+FFFD, as JavaScript and GLib take text.
std::string reply_message(std::uint64_t id, const std::expected<std::string, std::string>& result);

// {"reply":id,"fetch":"<address>"}: the reply is too large for a script call's argument, and the
// page fetches it from the shell's address instead.
std::string fetched_reply_message(std::uint64_t id, std::string_view address);

// The text as it stands when it is valid UTF-8, else with each invalid byte replaced by U+FFFD.
std::string valid_utf8(std::string text);

}  // namespace quirevane::shell
