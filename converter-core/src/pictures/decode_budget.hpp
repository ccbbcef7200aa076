#pragma once

// The memory that decoded pictures may take at once. Pictures are decoded on many threads (the
// pages of a conversion, their pictures in parallel); each decode reserves what it will hold
// before it starts, so that many large pictures at once wait for each other instead of adding up.

#include <cstdint>

namespace converter_core {

inline constexpr std::uint64_t decoded_bytes_budget = 256ull * 1024 * 1024;

// A share of the budget, given back when it goes.
class DecodeReservation {
public:
    DecodeReservation(DecodeReservation&& other) noexcept;
    DecodeReservation& operator=(DecodeReservation&&) = delete;
    DecodeReservation(const DecodeReservation&) = delete;
    DecodeReservation& operator=(const DecodeReservation&) = delete;
    ~DecodeReservation();

    // Waits until `bytes` fit beside what is reserved; a share larger than the whole budget waits
    // until nothing else is reserved.
    static DecodeReservation reserve(std::uint64_t bytes);

private:
    explicit DecodeReservation(std::uint64_t bytes) : bytes_(bytes) {}
    std::uint64_t bytes_ = 0;
};

// What is reserved now.
std::uint64_t reserved_decoded_bytes();

}  // namespace converter_core
