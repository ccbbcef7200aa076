/*
 * Walks the text one sequence at a time, so a reported position is always the start of a sequence.
 */
#include "auth/utf8_check.hpp"

#include <fmt/format.h>

#include "records/json/utf8.hpp"

namespace quirevane::auth {

std::optional<std::string> describe_invalid_utf8(std::string_view text) {
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t length = records::utf8_sequence_length(text, position);
        // Length 0 marks an invalid sequence; "a\xff" gives byte 1.
        if (length == 0) return fmt::format("invalid utf-8 sequence at byte {}", position);
        position += length;
    }
    return std::nullopt;
}

}  // namespace quirevane::auth
