#include "numeric.hpp"

#include <gtest/gtest.h>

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
    const double runtime[] = {2.5, 3.5, -2.5, -0.5, 1.49999};
    for (int i = 0; i < 5; ++i) {
        volatile double x = runtime[i];
        EXPECT_EQ(sona::round_even(x), at_compile_time[i]) << runtime[i];
    }
}

TEST(Numeric, TruncatesTowardZeroAndSaturates) {
    EXPECT_EQ(sona::truncate(-2.9), -2);
    EXPECT_EQ(sona::truncate(2.9), 2);
    EXPECT_EQ(sona::truncate(NAN), 0);
    EXPECT_EQ(sona::truncate(1e20), INT32_MAX);
    EXPECT_EQ(sona::truncate(-7.5, 0, 10), 0);
    EXPECT_EQ(sona::saturate16(40000), 32767);
    EXPECT_EQ(sona::saturate16(-40000), -32768);
    EXPECT_EQ(sona::sample_from_float(-32768.4), -32768);
    EXPECT_EQ(sona::sample_from_float(100.5), 100);
}

}  // namespace
