#pragma once

// Guessing the legacy encoding of a page that declares none, with ICU's charset detector.

#include <optional>
#include <string_view>

namespace quirevane::common {

// The Encoding Standard's name of the legacy encoding the detector is sure enough `bytes` are
// in: the Chinese, Japanese and Korean multi-byte encodings and the single-byte ones of other
// scripts (Cyrillic, Greek, Arabic, Hebrew). Nothing when it is not sure, and nothing for the
// Latin ones, which leaves such pages to windows-1252 as browsers leave them.
std::optional<std::string_view> detected_legacy_encoding(std::string_view bytes);

}  // namespace quirevane::common
