/*
 * Checks one UTF-8 sequence by its lead byte and the range allowed for each byte after it.
 */
#include "records/json/utf8.hpp"

namespace quirevane::records {

std::size_t utf8_sequence_length(std::string_view text, std::size_t position) {
    const auto byte = [&](std::size_t offset) -> unsigned {
        // Past the end the result is 0x100, above any byte value, so a cut-off sequence fails the
        // range checks without a separate length test.
        return position + offset < text.size() ? static_cast<unsigned char>(text[position + offset]) : 0x100;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned second_min = 0x80, second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second byte shuts out overlong forms (E0, F0), surrogates (ED) and values
        // above U+10FFFF (F4).
        if (lead == 0xE0) second_min = 0xA0;
        if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_min = 0x90;
        if (lead == 0xF4) second_max = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < second_min || byte(1) > second_max) return 0;
    for (std::size_t offset = 2; offset < length; ++offset) {
        if (byte(offset) < 0x80 || byte(offset) > 0xBF) return 0;
    }
    return length;
}

}  // namespace quirevane::records
