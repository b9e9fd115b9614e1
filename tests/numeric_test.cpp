/*
 * Checks the conversions from double to integer: rounding with ties to even, truncation toward
 * zero, clamping to a range, and NaN turning into 0. The compiler evaluates some inputs into
 * constexpr tables, and the tests convert the same inputs again while running, so the two ways of
 * evaluating cannot drift apart. Reads through a volatile keep the second conversion from being
 * folded into a constant.
 */
#include "numeric.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

// The same conversion at compile time and at run time.
constexpr int32_t at_compile_time[] = {sona::round_even(2.5), sona::round_even(3.5),
                                       sona::round_even(-2.5), sona::round_even(-0.5),
                                       sona::round_even(1.49999)};

TEST(Numeric, RoundsHalvesToEvenAndClamps) {
    struct Case {
        double x;
        int32_t lo, hi, expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.5, -100, 100, 2},
        {3.5, -100, 100, 4},
        {-2.5, -100, 100, -2},
        {-3.5, -100, 100, -4},
        {0.5, -100, 100, 0},
        {-0.5, -100, 100, 0},
        {1.5, -100, 100, 2},
        {2.4999, -100, 100, 2},
        {32767.6, -32768, 32767, 32767},
        {-40000, -32768, 32767, -32768},
        {NAN, -5, 5, 0},
        {inf, -5, 5, 5},
        {-inf, -5, 5, -5},
        {1e300, INT32_MIN, INT32_MAX, INT32_MAX},
    };
    for (const auto &c : cases) {
        volatile double x = c.x;  // converted at run time
        EXPECT_EQ(sona::round_even(x, c.lo, c.hi), c.expected) << c.x;
    }
    // Must list the inputs of at_compile_time in the same order, as results are matched by index.
    const double runtime[] = {2.5, 3.5, -2.5, -0.5, 1.49999};
    for (int i = 0; i < 5; ++i) {
        volatile double x = runtime[i];
        EXPECT_EQ(sona::round_even(x), at_compile_time[i]) << runtime[i];
    }
}

// The run-time conversion against the steps the compiler takes at compile
// time, over halves, near-halves and large values of both signs.
constexpr double probe(int i) {
    const double steps[] = {0.0, 0.25, 0.5, 0.5000001, 0.4999999, 0.75};
    // Groups of six share a whole part from -200 to 199, and every second group is scaled by 2^20.
    // The largest, 199 * 1048576 = 208666624, fits int32_t, and a double that size still tells
    // 0.5000001 from 0.5.
    const double whole = static_cast<double>(i / 6 - 200) * (i % 12 < 6 ? 1.0 : 1048576.0);
    // Steps lead away from zero on both sides: i = 2 gives -200.5, a tie that rounds to -200.
    return whole + (whole < 0 ? -steps[i % 6] : steps[i % 6]);
}
// Being constexpr, the table has to be filled by the compiler; 2400 entries are 400 groups of six
// steps.
constexpr auto compile_time_table = [] {
    std::array<int32_t, 2400> t{};
    for (int i = 0; i < 2400; ++i) t[i] = sona::round_even(probe(i));
    return t;
}();

TEST(Numeric, RunTimeRoundingMatchesTheCompileTimeSteps) {
    for (int i = 0; i < 2400; ++i) {
        volatile double x = probe(i);
        EXPECT_EQ(sona::round_even(x), compile_time_table[i]) << probe(i);
    }
}

TEST(Numeric, TruncatesTowardZeroAndSaturates) {
    EXPECT_EQ(sona::truncate(-2.9), -2);
    EXPECT_EQ(sona::truncate(2.9), 2);
    EXPECT_EQ(sona::truncate(NAN), 0);
    EXPECT_EQ(sona::truncate(1e20), INT32_MAX);
    // Truncation gives -7, which the lower bound then lifts to 0.
    EXPECT_EQ(sona::truncate(-7.5, 0, 10), 0);
    // Keeping just the low 16 bits would turn 40000 into -25536.
    EXPECT_EQ(sona::saturate16(40000), 32767);
    EXPECT_EQ(sona::saturate16(-40000), -32768);
    EXPECT_EQ(sona::sample_from_float(-32768.4), -32768);
    EXPECT_EQ(sona::sample_from_float(100.5), 100);
}

}  // namespace
