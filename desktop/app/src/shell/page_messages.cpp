/*
 * Splits a posted message into its number and text, and builds the JSON replies that carry that
 * number back. Each reply begins in reply_head, which leaves the object open for its caller to add
 * the value and the closing brace. A result goes in as raw JSON, while error texts and addresses
 * are written as escaped strings.
 */
#include "shell/page_messages.hpp"

#include <glib.h>

#include <charconv>
#include <memory>

#include "records/json/json_writer.hpp"

namespace quirevane::shell {

std::optional<PostedInvocation> read_posted_invocation(std::string_view message) {
    const auto line_end = message.find('\n');
    if (line_end == std::string_view::npos || line_end == 0) return std::nullopt;
    PostedInvocation posted;
    const char* digits_end = message.data() + line_end;
    const auto [end, error] = std::from_chars(message.data(), digits_end, posted.id);
    // from_chars stops at the first non-digit: "12x" before the line feed reads 12 but ends short
    // of digits_end, so it is refused.
    if (error != std::errc() || end != digits_end) return std::nullopt;
    // A view into `message`, so the caller must keep that buffer alive while it uses the text.
    posted.text = message.substr(line_end + 1);
    return posted;
}

namespace {

bool is_valid_utf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::string reply_head(std::uint64_t id, std::string_view key, std::size_t room) {
    std::string message;
    // 48 covers the fixed parts: 38 characters here with a 20-digit id, then two quotes and a
    // brace.
    message.reserve(room + 48);
    message += "{\"reply\":";
    message += std::to_string(id);
    message += ",\"";
    message += key;
    message += "\":";
    return message;
}

}  // namespace

std::string valid_utf8(std::string text) {
    if (is_valid_utf8(text)) return text;
    std::unique_ptr<gchar, decltype(&g_free)> mended(
        g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), &g_free);
    return mended.get();
}

std::string reply_message(std::uint64_t id, const std::expected<std::string, std::string>& result) {
    if (!result) {
        std::string message = reply_head(id, "error", result.error().size());
        records::append_json_string(message, valid_utf8(result.error()));
        message += "}";
        return message;
    }
    // The result is copied once, into the message, unless it must be mended first.
    std::string message = reply_head(id, "value", result->size());
    if (is_valid_utf8(*result))
        message += *result;
    else
        message += valid_utf8(*result);
    message += "}";
    return message;
}

std::string fetched_reply_message(std::uint64_t id, std::string_view address) {
    std::string message = reply_head(id, "fetch", address.size());
    records::append_json_string(message, address);
    message += "}";
    return message;
}

}  // namespace quirevane::shell
