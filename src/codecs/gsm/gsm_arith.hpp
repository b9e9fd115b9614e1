// The GSM codec's integer arithmetic. Every quantity is a signed 32-bit
// value; products and sums are formed in 64 bits and clamped back to the
// 32-bit range whenever they are stored, so hostile frames cannot overflow.
// Right shifts of negative values are arithmetic (guaranteed since C++20).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace sona::gsm {

constexpr int32_t clamp32(int64_t v) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// Limiting to the 16-bit range, the codec's only saturation.
constexpr int32_t sat16(int64_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// floor(a * b / 32768): a truncating fractional multiplication. One factor
// is always a coefficient within -32768..32768 (and with -32768 the other is
// never INT32_MIN), so the result is no larger than the other factor and
// always fits 32 bits; only the product needs 64.
constexpr int32_t mult(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 15);
}

// a + b and a - b clamped to the 32-bit range (the overflow test is
// cheaper than forming the 64-bit sum and clamping it).
constexpr int32_t add(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) return a < 0 ? INT32_MIN : INT32_MAX;
    return r;
}
constexpr int32_t sub(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) return a < 0 ? INT32_MIN : INT32_MAX;
    return r;
}

// a * 2^n, also for negative a.
constexpr int32_t shl(int32_t a, int n) {
    return clamp32(static_cast<int64_t>(a) * (int64_t{1} << n));
}

// Leading zero bits of an 8-bit value: 8 for 0, 7 for 1, 0 for 128..255.
constexpr std::array<uint8_t, 256> bitoff = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(std::countl_zero(i) - 24);
    return t;
}();

// For a non-zero a, the number of left shifts that bring a into
// 0x40000000..0x7FFFFFFF (negative values: their complement, or 0 for
// a <= -0x40000000).
constexpr int gsm_norm(int32_t a) {
    if (a < 0) {
        if (a <= -0x40000000) return 0;
        a = ~a;
    }
    const auto u = static_cast<uint32_t>(a);
    if (u >= 1u << 24) return bitoff[u >> 24] - 1;
    if (u >= 1u << 16) return bitoff[u >> 16] + 7;
    if (u >= 1u << 8) return bitoff[u >> 8] + 15;
    return bitoff[u] + 23;
}

}  // namespace sona::gsm
