#include "common/net/charset_detection.hpp"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <memory>

#include "common/net/encoding_labels.hpp"
#include "common/net/readable_bytes.hpp"

namespace quirevane::common {
namespace {

// Enough of a page for the detector's statistics; the rest of a long page changes nothing.
constexpr std::size_t kBytesLookedAt = 256 * 1024;
// Fewer bytes past ASCII than this in the text a reader sees are a word or two of accented
// letters, too little to go by.
constexpr std::size_t kLeastBytesPastAscii = 4;

// The legacy encodings browsers guess for undeclared pages. Western guesses are left out: such
// pages stay windows-1252, as browsers read them.
constexpr std::string_view kDetectedEncodings[] = {
    "Shift_JIS",    "EUC-JP",       "ISO-2022-JP", "GBK",          "gb18030",    "Big5",
    "EUC-KR",       "KOI8-R",       "KOI8-U",      "windows-1251", "ISO-8859-5", "IBM866",
    "ISO-8859-7",   "windows-1253", "ISO-8859-6",  "windows-1256", "ISO-8859-8", "ISO-8859-8-I",
    "windows-1255", "windows-1250", "ISO-8859-2",  "windows-1254",
};

// Bytes where KOI8-U has the Ukrainian letters є і ї ґ Є І Ї Ґ and KOI8-R box-drawing signs that
// no text holds.
constexpr std::string_view kKoi8UkrainianLetters = "\xA4\xA6\xA7\xAD\xB4\xB6\xB7\xBD";

struct DetectorCloser {
    void operator()(uchardet* detector) const { uchardet_delete(detector); }
};

// The standard's encoding for the detector's name; its name for the Korean superset of EUC-KR
// is no label of the standard.
std::optional<std::string_view> standard_encoding(std::string_view name) {
    if (name == "UHC") return "EUC-KR";
    return encoding_for_label(name);
}

}  // namespace

std::optional<std::string_view> detected_legacy_encoding(std::string_view bytes) {
    const std::string text = readable_bytes(bytes.substr(0, std::min(bytes.size(), kBytesLookedAt)));
    const auto past_ascii =
        std::ranges::count_if(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const bool escapes = text.find('\x1B') != std::string::npos;
    if (static_cast<std::size_t>(past_ascii) < kLeastBytesPastAscii && !escapes) return std::nullopt;

    std::unique_ptr<uchardet, DetectorCloser> detector(uchardet_new());
    if (!detector || uchardet_handle_data(detector.get(), text.data(), text.size()) != 0) return std::nullopt;
    uchardet_data_end(detector.get());
    const auto encoding = standard_encoding(uchardet_get_charset(detector.get()));
    if (!encoding || std::ranges::find(kDetectedEncodings, *encoding) == std::end(kDetectedEncodings))
        return std::nullopt;
    // The detector knows KOI8-R alone; a text with KOI8-U's Ukrainian letters is KOI8-U.
    if (*encoding == "KOI8-R" && text.find_first_of(kKoi8UkrainianLetters) != std::string::npos)
        return "KOI8-U";
    return encoding;
}

}  // namespace quirevane::common
