// The quality measures of measure/: what they score, and the same figures
// from the block-by-block meter as from whole signals.
#include "measure/quality.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "measure/speech.hpp"
#include "support/signals.hpp"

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
