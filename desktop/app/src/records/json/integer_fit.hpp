/*
 * Fits a sign and magnitude, split from an integer's digits by the caller, into a 64-bit range
 * without overflowing on the way.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace quirevane::records {

// An integer as sign and magnitude, fitted into a member's range; empty when it lies outside.
inline std::optional<std::int64_t> fit_signed(bool negative, std::uint64_t magnitude, std::int64_t min,
                                              std::int64_t max) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::int64_t value = 0;
    if (negative) {
        if (magnitude > largest + 1) return std::nullopt;
        // For magnitude 2^63 this computes -(2^63 - 1) - 1, the smallest int64; negating 2^63
        // directly would overflow.
        value = magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
    } else {
        if (magnitude > largest) return std::nullopt;
        value = static_cast<std::int64_t>(magnitude);
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

inline std::optional<std::uint64_t> fit_unsigned(bool negative, std::uint64_t magnitude, std::uint64_t max) {
    // Minus zero passes as 0, while -1 is refused.
    if ((negative && magnitude != 0) || magnitude > max) return std::nullopt;
    return magnitude;
}

}  // namespace quirevane::records
