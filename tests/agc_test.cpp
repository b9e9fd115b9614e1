/*
 * Pins down the gain control's integer arithmetic by exact sample values. Each test makes its own
 * sona::Agc, whose process call rewrites samples in place, and infers the gain from what comes
 * out. The gain is a factor in 65536ths, so 65536 leaves a sample as it is. It moves at the end of
 * a period of 800 samples, which is why tests feed 800 samples and then a one-sample probe.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sona.hpp"

namespace {

TEST(Agc, FreshGainPassesSamplesUntilTheLimiter) {
    sona::Agc agc(1.0f);
    std::vector<int16_t> x = {100, -200, 32767, -32767, 5};
    const auto copy = x;
    agc.process(x);
    EXPECT_EQ(x, copy);
    std::vector<int16_t> y = {-32768};
    agc.process(y);
    EXPECT_EQ(y[0], -31129);  // gain g(32768) = 62257
}

TEST(Agc, LoudPeriodMovesTheGainATwentieth) {
    sona::Agc agc(1.0f);
    std::vector<int16_t> period(800, 0);
    period[10] = 16384;
    agc.process(period);  // gain now 65536 + (124514 - 65536) / 20 = 68484
    std::vector<int16_t> probe = {10000};
    agc.process(probe);
    EXPECT_EQ(probe[0], (10000 * 68484) >> 16);
}

TEST(Agc, FullScaleSampleAboveUnityGainTriggersTheLimiter) {
    sona::Agc agc(1.0f);
    std::vector<int16_t> period(800, 0);
    period[10] = 16384;
    agc.process(period);
    std::vector<int16_t> x = {32767};
    agc.process(x);
    EXPECT_EQ(x[0], 31128);  // g(32767) = 62259
}

// The 800 probe counts as the first sample of the 20th period, so 799 more complete it. The gain
// falls from 68484 to 65059, and the probe's output from 835 to 794.
TEST(Agc, LongSilenceDecaysAGainAboveUnity) {
    sona::Agc agc(1.0f);
    std::vector<int16_t> loud(800, 0);
    loud[0] = 16384;
    agc.process(loud);  // gain 68484
    for (int i = 0; i < 19; ++i) {
        std::vector<int16_t> quiet(800, 700);
        agc.process(quiet);
    }
    std::vector<int16_t> probe = {800};  // quiet itself
    auto p = probe;
    agc.process(p);
    EXPECT_EQ(p[0], (800 * 68484) >> 16) << "19 quiet periods leave the gain";
    std::vector<int16_t> rest(799, 700);
    agc.process(rest);  // the 20th quiet period ends: gain * 0.95
    p = probe;
    agc.process(p);
    EXPECT_EQ(p[0], (800 * ((68484LL * 62259) >> 16)) >> 16);
}

// Fifty quiet periods are well past the 20 that lower a raised gain.
TEST(Agc, SilenceLeavesUnityGainAlone) {
    sona::Agc agc(0.8f);
    std::vector<int16_t> quiet(800 * 50, -800);
    agc.process(quiet);
    for (auto v : quiet) ASSERT_EQ(v, -800);
}

TEST(Agc, LevelsAreClampedAndOutputStaysInRange) {
    for (float level : {0.3f, 0.5f, NAN, 1.0f, 2.0f}) {
        sona::Agc agc(level);
        std::vector<int16_t> x(8000 * 5);
        uint32_t s = 7;
        for (size_t i = 0; i < x.size(); ++i) {
            s = s * 1103515245u + 12345u;
            x[i] = static_cast<int16_t>((i / 4000) % 2 ? (s >> 16) % 400 : (s >> 16) - 32768);
        }
        agc.process(x);
        const int limit = level >= 1.0f ? 32767 : (level > 0.5f ? 26214 : 16384);
        for (auto v : x) ASSERT_LE(std::abs(v), limit) << level;
    }
}

// A fresh gain would turn -32768 into -31129, so the unchanged sample shows that nothing was
// processed.
TEST(Agc, NothingHappensForEmptyCounts) {
    sona::Agc agc(1.0f);
    int16_t x = -32768;
    sonaAGC(agc.get(), &x, 0);
    sonaAGC(agc.get(), &x, -1);
    EXPECT_EQ(x, -32768);
}

}  // namespace
