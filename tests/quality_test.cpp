// The quality measures of measure/: what they score, and the same figures
// from the block-by-block meter as from whole signals.
#include "quality.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "support/signals.hpp"
#include "synthetic_speech.hpp"

namespace {

using sona::measure::Quality;
using sona::measure::QualityMeter;

// `x` delayed by `delay` samples, with noise added.
std::vector<int16_t> delayed_noisy(const std::vector<int16_t> &x, int delay, double noise) {
    std::vector<int16_t> out(static_cast<size_t>(delay), 0);
    const auto n = sona::test::white_noise(static_cast<double>(x.size()) / 8000, noise);
    for (size_t i = 0; i < x.size(); ++i)
        out.push_back(static_cast<int16_t>(std::clamp(x[i] + n[i], -32768, 32767)));
    return out;
}

TEST(Quality, ScoresAnAlignedCopy) {
    const auto ref = sona::measure::speech_like(2.0);
    const Quality same = sona::measure::measure_quality(ref, ref);
    EXPECT_EQ(same.delay, 0);
    EXPECT_EQ(same.segmental_snr, 60.0);
    EXPECT_EQ(same.spectral_distance, 0.0);
    const Quality late = sona::measure::measure_quality(ref, delayed_noisy(ref, 57, 300));
    EXPECT_EQ(late.delay, 57);
    EXPECT_GT(late.segmental_snr, 5);
    EXPECT_LT(late.segmental_snr, 40);
    EXPECT_GT(late.spectral_distance, 0.5);
}

// Longer than the delay search, so that the meter finds the delay before
// the end; blocks of unrelated sizes, test ahead of reference and behind.
TEST(Quality, MeterGivesTheWholeSignalFigures) {
    const auto ref = sona::measure::speech_like(31.0);
    const auto test = delayed_noisy(ref, 211, 500);
    const Quality whole = sona::measure::measure_quality(ref, test, 300);
    for (const auto &[ref_block, test_block] :
         {std::pair{1000, 777}, std::pair{160, 4096}, std::pair{30011, 13}}) {
        SCOPED_TRACE(ref_block);
        QualityMeter meter(300);
        size_t r = 0, t = 0;
        while (r < ref.size() || t < test.size()) {
            const size_t rn = std::min<size_t>(static_cast<size_t>(ref_block), ref.size() - r);
            meter.add_reference(std::span(ref).subspan(r, rn));
            r += rn;
            const size_t tn = std::min<size_t>(static_cast<size_t>(test_block), test.size() - t);
            meter.add_test(std::span(test).subspan(t, tn));
            t += tn;
        }
        const Quality q = meter.finish();
        EXPECT_EQ(q.delay, whole.delay);
        EXPECT_EQ(q.segmental_snr, whole.segmental_snr);
        EXPECT_EQ(q.spectral_distance, whole.spectral_distance);
    }
}

// Delays of either sign, and a delay that changes along the signal as a
// playout buffer that stretches its output makes it: followed stretch by
// stretch, with the range reported; one delay for the whole scores it poorly.
TEST(Quality, FindsLeadingDelaysAndFollowsAChangingOne) {
    const auto ref = sona::measure::speech_like(6.0);
    const std::vector<int16_t> ahead(ref.begin() + 75, ref.end());
    EXPECT_EQ(sona::measure::best_delay(ref, ahead, 300, -300), -75);
    EXPECT_GE(sona::measure::best_delay(ref, ahead, 300), 0);  // only lags searched

    // 40 samples late, then 120 samples more from 2 s on, then 200 fewer from 4 s on.
    std::vector<int16_t> stretched(40, 0);
    stretched.insert(stretched.end(), ref.begin(), ref.begin() + 16000);
    stretched.insert(stretched.end(), ref.begin() + 15880, ref.begin() + 32000);
    stretched.insert(stretched.end(), ref.begin() + 32200, ref.end());
    QualityMeter follow(sona::measure::DelaySearch{-400, 400, true});
    follow.add_reference(ref);
    follow.add_test(stretched);
    const Quality q = follow.finish();
    EXPECT_EQ(q.delay, 40);
    EXPECT_EQ(q.min_delay, -40);
    EXPECT_EQ(q.max_delay, 160);
    EXPECT_GT(q.segmental_snr, 45);
    EXPECT_LT(q.spectral_distance, 2);
    EXPECT_GT(q.level_match, 0.95);
    const Quality fixed = sona::measure::measure_quality(ref, stretched, 400);
    EXPECT_EQ(fixed.min_delay, fixed.max_delay);
    EXPECT_LT(fixed.segmental_snr, 25);
}

// The level correlation tells a decoding of the reference from a signal that
// has nothing to do with it.
TEST(Quality, LevelMatchTellsUnrelatedSignals) {
    const auto ref = sona::measure::speech_like(4.0);
    EXPECT_GT(sona::measure::measure_quality(ref, delayed_noisy(ref, 30, 300)).level_match, 0.8);
    const auto other = sona::measure::speech_like(5.0);
    const std::vector<int16_t> unrelated(other.begin() + 5000, other.end());
    EXPECT_LT(sona::measure::measure_quality(ref, unrelated).level_match,
              sona::measure::kPoorLevelMatch);
    const auto noise = sona::test::white_noise(4.0, 3000);
    EXPECT_LT(sona::measure::measure_quality(ref, noise).level_match,
              sona::measure::kPoorLevelMatch);
}

// Any delay range is cut to what the measure searches, so that the
// largest one returns as soon as a sensible one does.
TEST(Quality, DelaySearchIsBounded) {
    const auto ref = sona::measure::speech_like(1.0);
    const auto late = delayed_noisy(ref, 57, 100);
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    EXPECT_EQ(sona::measure::best_delay(ref, late, kMax), 57);
    EXPECT_EQ(sona::measure::best_delay(ref, late, kMax, kMin), 57);
    EXPECT_EQ(sona::measure::measure_quality(ref, late, kMax).delay, 57);
    QualityMeter meter(sona::measure::DelaySearch{kMin, kMax, true});
    meter.add_reference(ref);
    meter.add_test(late);
    EXPECT_EQ(meter.finish().delay, 57);
}

TEST(Quality, MeterWantsTestSamplesUntilTheReferenceAndTheDelayAreCovered) {
    QualityMeter meter(100);
    const std::vector<int16_t> block(2000, 1);
    meter.add_reference(std::span(block).first(1000));
    EXPECT_TRUE(meter.wants_test(false));
    EXPECT_TRUE(meter.wants_test(true));
    meter.add_test(std::span(block).first(1099));
    EXPECT_TRUE(meter.wants_test(true));
    meter.add_test(std::span(block).first(1));
    EXPECT_FALSE(meter.wants_test(true));
    EXPECT_TRUE(meter.wants_test(false));
}

}  // namespace
