// Conversions shared by every codec. They make float-to-integer steps
// well defined for any input (NaN, infinities, out-of-range values) and
// pin rounding to nearest with halves to even, whatever the compiler.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace sona {

// Nearest integer, halves to even, NaN to 0, clamped to [lo, hi].
constexpr int32_t round_even(double x, int32_t lo = std::numeric_limits<int32_t>::min(),
                             int32_t hi = std::numeric_limits<int32_t>::max()) {
    if (x != x) return 0;
    if (x <= lo) return lo;
    if (x >= hi) return hi;
    // At run time, the processor's conversion in the default rounding mode
    // (one instruction: the build does not keep errno for the math library);
    // x is now within the int32 range. The steps below are its reference.
    if (!std::is_constant_evaluated()) return static_cast<int32_t>(std::lrint(x));
    double f = static_cast<double>(static_cast<int64_t>(x));  // toward zero
    if (f > x) f -= 1.0;                                      // floor
    const double rest = x - f;
    if (rest > 0.5 || (rest == 0.5 && static_cast<int64_t>(f) % 2 != 0)) f += 1.0;
    const auto r = static_cast<int64_t>(f);
    return static_cast<int32_t>(r < lo ? lo : (r > hi ? hi : r));
}

// Truncation toward zero, NaN to 0, clamped to [lo, hi].
constexpr int32_t truncate(double x, int32_t lo = std::numeric_limits<int32_t>::min(),
                           int32_t hi = std::numeric_limits<int32_t>::max()) {
    if (x != x) return 0;
    if (x <= lo) return lo;
    if (x >= hi) return hi;
    return static_cast<int32_t>(x);
}

// Saturation of an integer to the 16-bit sample range.
constexpr int16_t saturate16(int64_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// A float sample rounded to nearest (halves to even) and saturated.
constexpr int16_t sample_from_float(double x) {
    return static_cast<int16_t>(round_even(x, -32768, 32767));
}

}  // namespace sona
