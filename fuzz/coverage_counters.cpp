// Edge coverage for the fuzzing engine from g++'s -fsanitize-coverage=trace-pc: every basic block
// calls __sanitizer_cov_trace_pc(); the pair (previous block, this block) is hashed into a table
// of 8-bit counters that the engine reads as one module. Built without coverage itself.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

constexpr std::size_t slot_count = 1 << 16;
alignas(64) std::uint8_t counters[slot_count];
thread_local std::uintptr_t previous_block = 0;

struct CounterRegistration {
    CounterRegistration() { __sanitizer_cov_8bit_counters_init(counters, counters + slot_count); }
} registration;

}  // namespace

extern "C" __attribute__((no_sanitize_coverage, no_sanitize_address, no_sanitize_undefined)) void
__sanitizer_cov_trace_pc() {
    const auto block = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t hashed = (block ^ (block >> 16)) * 0x9E3779B97F4A7C15ull;
    ++counters[((hashed >> 48) ^ previous_block) & (slot_count - 1)];
    previous_block = hashed >> 49;
}

// g++ also reports floating-point comparisons, which the engine does not use.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
