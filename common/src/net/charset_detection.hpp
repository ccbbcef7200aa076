#pragma once

// Guessing the legacy encoding of a page that declares none, with uchardet's detector.

#include <optional>
#include <string_view>

namespace quirevane::common {

// The Encoding Standard's name of the legacy encoding the text a reader sees in `bytes` is in,
// by the detector's statistics over that text alone (scripts, styles and markup left out): the
// Chinese, Japanese and Korean multi-byte encodings and the single-byte ones of Cyrillic,
// Central European, Turkish, Greek, Arabic and Hebrew text. Nothing for a text with too few
// bytes past ASCII to go by, and nothing for the Western ones, which leaves such pages to
// windows-1252 as browsers leave them.
std::optional<std::string_view> detected_legacy_encoding(std::string_view bytes);

}  // namespace quirevane::common
