/*
 * Orders header names with only A to Z folded to lower case, so "Host" and "HOST" are equivalent
 * keys; other bytes compare as unsigned values.
 */
#include "recorded_headers.hpp"

#include <algorithm>

namespace quirevane::test_support {

bool CaseInsensitiveLess::operator()(const std::string& left, const std::string& right) const {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(),
        [&](unsigned char a, unsigned char b) { return lower(a) < lower(b); });
}

}  // namespace quirevane::test_support
