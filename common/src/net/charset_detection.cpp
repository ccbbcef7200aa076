#include "common/net/charset_detection.hpp"

#include <unicode/ucsdet.h>

#include <algorithm>
#include <memory>

#include "common/net/encoding_labels.hpp"

namespace quirevane::common {
namespace {

// Enough text for the detector's statistics; the rest of a long page changes nothing.
constexpr std::size_t kBytesLookedAt = 256 * 1024;
// Below this the detector is guessing: a short text or one with few characters past ASCII.
constexpr int32_t kLeastConfidence = 30;

constexpr std::string_view kDetectedEncodings[] = {
    "Shift_JIS",  "EUC-JP",       "ISO-2022-JP",  "GBK",          "gb18030",      "Big5",
    "EUC-KR",     "KOI8-R",       "windows-1251", "ISO-8859-5",   "ISO-8859-7",   "windows-1253",
    "ISO-8859-6", "windows-1256", "ISO-8859-8",   "ISO-8859-8-I", "windows-1255",
};

struct DetectorCloser {
    void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};

bool is_unicode_guess(std::string_view name) {
    return name.starts_with("UTF-");
}

}  // namespace

std::optional<std::string_view> detected_legacy_encoding(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status)) return std::nullopt;
    // Markup is left out of the statistics, so that a page's tags do not outweigh its words.
    ucsdet_enableInputFilter(detector.get(), true);
    const std::string_view looked_at = bytes.substr(0, std::min(bytes.size(), kBytesLookedAt));
    ucsdet_setText(detector.get(), looked_at.data(), static_cast<int32_t>(looked_at.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status)) return std::nullopt;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        if (U_FAILURE(status) || !name) return std::nullopt;
        // The bytes are not UTF-8, and without a byte-order mark browsers never take a page
        // for UTF-16 or UTF-32.
        if (is_unicode_guess(name)) continue;
        if (ucsdet_getConfidence(matches[i], &status) < kLeastConfidence) return std::nullopt;
        const auto encoding = encoding_for_label(name);
        if (!encoding || std::ranges::find(kDetectedEncodings, *encoding) == std::end(kDetectedEncodings))
            return std::nullopt;
        return encoding;
    }
    return std::nullopt;
}

}  // namespace quirevane::common
