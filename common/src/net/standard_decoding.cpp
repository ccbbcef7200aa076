/*
 * Decodes bytes of a named encoding to UTF-8 by one of several routes. Two single-byte encodings
 * are mapped by hand and bytes that are already valid UTF-8 are copied; the rest goes through an
 * ICU converter to UTF-16 and then to UTF-8. ICU's differences from the standard are settled in
 * two places, both fed by the IcuDecoder: on_unmappable supplies characters during the conversion
 * for sequences ICU rejects, and utf16_to_utf8 afterwards swaps code points that ICU maps
 * differently. Nothing is kept between calls, as each conversion opens and closes its own
 * converter.
 */
#include "common/net/standard_decoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/net/icu_decoders.hpp"
#include "common/utf8_text.hpp"

namespace quirevane::common {
namespace {

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// ICU has no ISO-8859-16 converter: the upper half of the standard's index (bytes 0xA0 to 0xFF);
// the bytes below are the code points of the same value.
constexpr std::array<char16_t, 96> kIso8859_16UpperHalf = {
    0xA0,  0x104, 0x105, 0x141, 0x20AC, 0x201E, 0x160, 0xA7,   0x161, 0xA9,  0x218, 0xAB,  0x179, 0xAD,
    0x17A, 0x17B, 0xB0,  0xB1,  0x10C,  0x142,  0x17D, 0x201D, 0xB6,  0xB7,  0x17E, 0x10D, 0x219, 0xBB,
    0x152, 0x153, 0x178, 0x17C, 0xC0,   0xC1,   0xC2,  0x102,  0xC4,  0x106, 0xC6,  0xC7,  0xC8,  0xC9,
    0xCA,  0xCB,  0xCC,  0xCD,  0xCE,   0xCF,   0x110, 0x143,  0xD2,  0xD3,  0xD4,  0x150, 0xD6,  0x15A,
    0x170, 0xD9,  0xDA,  0xDB,  0xDC,   0x118,  0x21A, 0xDF,   0xE0,  0xE1,  0xE2,  0x103, 0xE4,  0x107,
    0xE6,  0xE7,  0xE8,  0xE9,  0xEA,   0xEB,   0xEC,  0xED,   0xEE,  0xEF,  0x111, 0x144, 0xF2,  0xF3,
    0xF4,  0x151, 0xF6,  0x15B, 0x171,  0xF9,   0xFA,  0xFB,   0xFC,  0x119, 0x21B, 0xFF,
};

std::string decode_iso_8859_16(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    // Read as unsigned, so that bytes from 0x80 up do not turn negative and the table index stays
    // within 0 to 95: byte 0xA4 gives index 4, the euro sign 0x20AC.
    for (const unsigned char byte : bytes)
        append_utf8(out, byte < 0xA0 ? byte : kIso8859_16UpperHalf[byte - 0xA0]);
    return out;
}

// The standard's x-user-defined: ASCII as itself, the upper half into U+F780 to U+F7FF.
std::string decode_user_defined(std::string_view bytes) {
    std::string out;
    // The code points from U+F780 take three UTF-8 bytes each, so this is the largest size the
    // text can reach.
    out.reserve(bytes.size() * 3);
    for (const unsigned char byte : bytes) append_utf8(out, byte < 0x80 ? byte : 0xF780u + (byte - 0x80u));
    return out;
}

// A sequence the converter cannot map: the standard's character for it when it has one, else
// U+FFFD (and the ASCII trail byte the standard reads again).
void on_unmappable(const void* context, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                   UConverterCallbackReason reason, UErrorCode* status) {
    // The later reasons report a reset, close or clone of the converter, not bytes, so nothing may
    // be written for them.
    if (reason > UCNV_IRREGULAR) return;
    // The status comes in holding the conversion error. It is cleared so that the converter goes
    // on after this sequence; left set, it would end the conversion here.
    const auto& decoder = *static_cast<const IcuDecoder*>(context);
    *status = U_ZERO_ERROR;
    const std::string_view sequence(units, static_cast<std::size_t>(length));
    const auto known = std::ranges::find(decoder.unmapped, sequence, &UnmappedSequence::bytes);
    if (known != decoder.unmapped.end()) {
        // Written as a single UTF-16 unit, so the table can only supply characters up to U+FFFF.
        const UChar code_point = known->code_point;
        ucnv_cbToUWriteUChars(args, &code_point, 1, 0, status);
        return;
    }
    UChar written[2] = {static_cast<UChar>(kReplacementCharacter), 0};
    int32_t count = 1;
    // A lead byte with the trail 0x41 gives U+FFFD and then "A". Without this the letter, or a "<"
    // that opens a tag, would be swallowed with the bad sequence.
    if (decoder.keeps_ascii_trail && length == 2 && static_cast<unsigned char>(units[1]) < 0x80) {
        written[1] = static_cast<UChar>(units[1]);
        count = 2;
    }
    ucnv_cbToUWriteUChars(args, written, count, 0, status);
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Gives an empty text when ICU cannot open the converter. The converter keeps the address of
// `decoder` for its callback, so the decoder must outlive it; here the converter is gone before
// the function returns.
std::u16string icu_to_utf16(std::string_view bytes, const IcuDecoder& decoder) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(decoder.converter, &status));
    if (U_FAILURE(status)) return {};
    ucnv_setToUCallBack(converter.get(), on_unmappable, &decoder, nullptr, nullptr, &status);
    // One unit for each byte is a first guess. The extra 16 also keeps the size above zero for
    // empty input, which the doubling below relies on.
    std::u16string out(bytes.size() + 16, u'\0');
    const char* source = bytes.data();
    std::size_t written = 0;
    for (;;) {
        // Taken anew in each round, because the resize may have moved the buffer.
        UChar* target = out.data() + written;
        // ICU calls return at once when handed a failure, so the overflow of the round before must
        // be cleared.
        status = U_ZERO_ERROR;
        // The flush argument is true because all the bytes are present: a sequence cut off at the
        // end goes to the callback instead of waiting for more input. `source` is moved on by the
        // call, so the next round continues where this one stopped.
        ucnv_toUnicode(converter.get(), &target, out.data() + out.size(), &source,
                       bytes.data() + bytes.size(), nullptr, true, &status);
        written = static_cast<std::size_t>(target - out.data());
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        out.resize(out.size() * 2);
    }
    out.resize(written);
    return out;
}

// Appends UTF-16 text as UTF-8, a lone surrogate as U+FFFD.
void append_as_utf8(std::string& out, std::u16string_view units) {
    // Two replaced characters in a row leave an empty run between them.
    if (units.empty()) return;
    const auto count = static_cast<int32_t>(units.size());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // A first pass without a buffer only counts the bytes. It reports an overflow even when all is
    // well, so its status is reset and not checked.
    u_strToUTF8WithSub(nullptr, 0, &length, units.data(), count, kReplacementCharacter, nullptr, &status);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + start, length, &length, units.data(), count, kReplacementCharacter,
                       nullptr, &status);
    // A failure takes the added bytes away again. The missing room for a terminator is only a
    // warning to ICU and does not count as one.
    if (U_FAILURE(status)) out.resize(start);
}

// UTF-16 from a converter as UTF-8, with the code points where ICU and the standard differ
// replaced by the standard's.
std::string utf16_to_utf8(std::u16string_view text, std::span<const ReplacedCodePoint> replaced) {
    // The bounds skip most lookups, and need `replaced` sorted by its `icu` member, as the binary
    // search does. With no replacements they are 0xFFFF and 0, which no unit can satisfy, so the
    // text is converted in one run.
    const char16_t lowest = replaced.empty() ? 0xFFFF : replaced.front().icu;
    const char16_t highest = replaced.empty() ? 0 : replaced.back().icu;
    std::string out;
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < lowest || text[i] > highest) continue;
        const auto found = std::ranges::lower_bound(replaced, text[i], {}, &ReplacedCodePoint::icu);
        if (found == replaced.end() || found->icu != text[i]) continue;
        // Unchanged text is copied in runs: in "aXb" with X replaced, "a" is written at index 1,
        // then the replacement, and "b" after the loop.
        append_as_utf8(out, text.substr(run_start, i - run_start));
        append_as_utf8(out, found->standard);
        run_start = i + 1;
    }
    append_as_utf8(out, text.substr(run_start));
    return out;
}

}  // namespace

std::string decode_in_encoding(std::string_view bytes, std::string_view encoding) {
    // Bytes of any length become one single U+FFFD, not one for each byte.
    if (encoding == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    if (encoding == "x-user-defined") return decode_user_defined(bytes);
    if (encoding == "ISO-8859-16") return decode_iso_8859_16(bytes);
    const auto decoder = icu_decoder_for(encoding);
    if (!decoder || decoder->converter == std::string_view("UTF-8")) {
        // Valid text is copied without a converter. The path below needs icu_decoder_for to know
        // "UTF-8", as its result is used unchecked.
        if (is_valid_utf8(bytes)) return std::string(bytes);
        return utf16_to_utf8(icu_to_utf16(bytes, *icu_decoder_for("UTF-8")), {});
    }
    return utf16_to_utf8(icu_to_utf16(bytes, *decoder), decoder->replaced);
}

}  // namespace quirevane::common
