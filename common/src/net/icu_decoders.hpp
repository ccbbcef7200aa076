#pragma once

// Which ICU converter decodes each of the Encoding Standard's encodings, and where ICU's tables
// differ from the standard's indexes, what the standard gives instead.

#include <optional>
#include <span>
#include <string_view>

namespace quirevane::common {

// A byte sequence that ICU leaves unmapped and the standard maps.
struct UnmappedSequence {
    std::string_view bytes;
    char16_t code_point;
};

// A code point ICU gives for a byte sequence for which the standard gives `standard`; each ICU
// code point listed comes from that one sequence only, so it can be replaced after decoding.
struct ReplacedCodePoint {
    char16_t icu;
    std::u16string_view standard;
};

struct IcuDecoder {
    const char* converter;
    // The standard's multi-byte decoders give U+FFFD for a lead byte whose trail is an ASCII byte
    // they cannot pair it with, and then read the ASCII byte as itself; ICU drops that byte.
    bool keeps_ascii_trail;
    std::span<const UnmappedSequence> unmapped;
    std::span<const ReplacedCodePoint> replaced;  // sorted by `icu`
};

// The ICU decoder of the encoding the standard names so; nothing for the encodings that ICU
// has no converter for (see standard_decoding.cpp).
std::optional<IcuDecoder> icu_decoder_for(std::string_view encoding);

}  // namespace quirevane::common
