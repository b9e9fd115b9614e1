// LPC-10 analysis: filters, windows, pitch and voicing on real input.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "codecs/lpc10/lpc10_encoder.hpp"
#include "codecs/lpc10/lpc10_sums.hpp"
#include "codecs/lpc10/lpc10_tables.hpp"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace sona::lpc10 {
namespace {

struct Encoder {
    Lpc10EncoderState *st = init_lpc10_encoder_state(create_lpc10_encoder_state());
    ~Encoder() { destroy_lpc10_encoder_state(st); }

    AnalysedFrame step(const int16_t *samples) {
        std::array<float, kFrameSamples> x;
        for (int n = 0; n < kFrameSamples; ++n) x[n] = static_cast<float>(samples[n]) / 32768.0f;
        return analyse(*st, x);
    }
    std::vector<AnalysedFrame> run(const std::vector<int16_t> &pcm) {
        std::vector<AnalysedFrame> out;
        for (size_t at = 0; at + kFrameSamples <= pcm.size(); at += kFrameSamples)
            out.push_back(step(pcm.data() + at));
        return out;
    }
};

// The tau index (1-based) whose lag is nearest to `lag`.
int nearest_index(double lag) {
    int best = 1;
    for (int k = 1; k <= kLags; ++k)
        if (std::fabs(tau[k - 1] - lag) < std::fabs(tau[best - 1] - lag)) best = k;
    return best;
}

TEST(Lpc10Analysis, FirstTwoFramesCarryStartValues) {
    const auto pcm = test::vowel(120, 1.0, 12000);
    Encoder enc;
    for (int f = 0; f < 2; ++f) {
        const AnalysedFrame a = enc.step(pcm.data() + f * kFrameSamples);
        EXPECT_EQ(a.voice[0], 0);
        EXPECT_EQ(a.voice[1], 0);
        EXPECT_EQ(a.rms, 0.0f);
        for (float k : a.rc) EXPECT_EQ(k, 0.0f);
    }
    // The third frame is the analysis of the first call, whose windows still
    // lie over the empty buffer; the fourth sees the first samples.
    EXPECT_EQ(enc.step(pcm.data() + 2 * kFrameSamples).rms, 0.0f);
    EXPECT_GT(enc.step(pcm.data() + 3 * kFrameSamples).rms, 0.0f);

    // Re-initialising restarts the stream.
    init_lpc10_encoder_state(enc.st);
    EXPECT_EQ(enc.step(pcm.data() + 3 * kFrameSamples).rms, 0.0f);
}

TEST(Lpc10Analysis, SilenceIsUnvoicedWithZeroEnergy) {
    const std::vector<int16_t> pcm(180 * 40, 0);
    Encoder enc;
    for (const AnalysedFrame &a : enc.run(pcm)) {
        EXPECT_EQ(a.voice[0], 0);
        EXPECT_EQ(a.voice[1], 0);
        EXPECT_EQ(a.rms, 0.0f);
        for (float k : a.rc) EXPECT_EQ(k, 0.0f);
    }
    EXPECT_EQ(enc.st->dc_bias, 0.0f);
    // Every sample is a zero crossing; the rounded smoothing of the unvoiced
    // low-band energy stops at 32 (4 after scaling), so the dither settles
    // at sqrt(4 * 3000) * 64 / 3000.
    EXPECT_EQ(enc.st->scaled_unvoiced_low, 32);
    EXPECT_FLOAT_EQ(enc.st->dither, std::sqrt(12000.0f) * 0.0213333331f);
    EXPECT_EQ(enc.st->voicing_window[3].start, 307);
    EXPECT_EQ(enc.st->voicing_window[3].end, 462);
    EXPECT_EQ(quantise(enc.step(pcm.data())).rms, 0);
}

class Lpc10VowelPitch : public ::testing::TestWithParam<double> {};

TEST_P(Lpc10VowelPitch, IsVoicedAtTheFundamentalsLag) {
    const double f0 = GetParam();
    const auto pcm = test::vowel(f0, 2.0, 12000);
    Encoder enc;
    const auto frames = enc.run(pcm);
    const int want = nearest_index(8000.0 / f0);
    int voiced = 0, on_pitch = 0, counted = 0;
    for (size_t f = 10; f < frames.size(); ++f, ++counted) {
        const AnalysedFrame &a = frames[f];
        if (a.voice[0] && a.voice[1]) {
            ++voiced;
            if (std::abs(a.pitch_index - want) <= 1) ++on_pitch;
        }
    }
    EXPECT_EQ(voiced, counted);
    EXPECT_EQ(on_pitch, counted) << "lag " << 8000.0 / f0;
}

INSTANTIATE_TEST_SUITE_P(Fundamentals, Lpc10VowelPitch, ::testing::Values(100.0, 150.0, 200.0));

TEST(Lpc10Analysis, WhiteNoiseIsUnvoiced) {
    const auto pcm = test::white_noise(2.0, 8000);
    Encoder enc;
    const auto frames = enc.run(pcm);
    int unvoiced = 0, counted = 0;
    for (size_t f = 10; f < frames.size(); ++f, ++counted)
        if (!frames[f].voice[0] && !frames[f].voice[1]) ++unvoiced;
    EXPECT_GE(unvoiced, counted * 9 / 10);
}

TEST(Lpc10Analysis, VowelSpectrumIsStable) {
    const auto pcm = test::vowel(120, 1.0, 12000);
    Encoder enc;
    const auto frames = enc.run(pcm);
    for (size_t f = 5; f < frames.size(); ++f) {
        EXPECT_GT(frames[f].rms, 100.0f);
        for (float k : frames[f].rc) EXPECT_LE(std::fabs(k), 0.99f);
        EXPECT_GT(frames[f].rc[0], 0.5f);  // strong low-frequency resonance
    }
}

TEST(Lpc10Analysis, VanishingInverseFilterDenominatorFallsBackToPassThrough) {
    // A faint period of 8 samples: r(0) is above 1e-10, but r(1) is so close
    // to -r(0) that the second-order denominator is below 1e-10.
    Encoder enc;
    const float cycle[8] = {1, 0.707f, 0, -0.707f, -1, -0.707f, 0, 0.707f};
    for (int p = 25; p <= 720; ++p) enc.st->low(p) = 3e-6f * cycle[p % 8];
    EXPECT_EQ(inverse_filter(*enc.st), 0.0f);
    for (int p = 361; p <= 540; ++p) ASSERT_EQ(enc.st->inv(p), enc.st->low(p));

    // Louder, the same shape is filtered.
    for (int p = 25; p <= 720; ++p) enc.st->low(p) = 1000.0f * cycle[p % 8];
    EXPECT_NE(inverse_filter(*enc.st), 0.0f);
}

TEST(Lpc10Analysis, SteadyStreamKeepsTheDefaultVoicingWindow) {
    const auto pcm = test::vowel(125, 1.0, 12000);
    Encoder enc;
    for (size_t at = 0; at + 180 <= pcm.size(); at += 180) {
        enc.step(pcm.data() + at);
        if (at >= 180 * 3 && enc.st->onset_bound[3] == 0) {
            EXPECT_EQ(enc.st->voicing_window[3].start, 307);
            EXPECT_EQ(enc.st->voicing_window[3].end, 462);
        }
    }
}

// The vector sums against their lanes written out one term at a time: lane
// j takes the terms j, j + 4, ...; then the lanes in pairs, then the rest.
// Lengths below, at and past whole vectors, with zeros of both signs.
TEST(Lpc10Sums, MatchTheirScalarReferences) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> a(64), b(64);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = i % 7 == 3 ? -0.0f : u(rng);
        b[i] = i % 5 == 1 ? 0.0f : u(rng);
    }
    for (int n = 0; n <= 64; ++n) {
        float dot_lanes[4] = {}, diff_lanes[4] = {};
        const int whole = n / 4 * 4;
        for (int i = 0; i < whole; ++i) {
            dot_lanes[i % 4] += a[i] * b[i];
            diff_lanes[i % 4] += std::fabs(a[i] - b[i]);
        }
        float want_dot = (dot_lanes[0] + dot_lanes[1]) + (dot_lanes[2] + dot_lanes[3]);
        float want_diff = (diff_lanes[0] + diff_lanes[1]) + (diff_lanes[2] + diff_lanes[3]);
        for (int i = whole; i < n; ++i) {
            want_dot += a[i] * b[i];
            want_diff += std::fabs(a[i] - b[i]);
        }
        EXPECT_EQ(std::bit_cast<uint32_t>(dot(a.data(), b.data(), n)),
                  std::bit_cast<uint32_t>(want_dot))
            << n;
        EXPECT_EQ(std::bit_cast<uint32_t>(abs_diff_sum(a.data(), b.data(), n)),
                  std::bit_cast<uint32_t>(want_diff))
            << n;
    }
}

// The all-pole feedback against its taps in the order of its lanes.
TEST(Lpc10Sums, PoleFeedbackMatchesItsScalarReference) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float a[11], history[40];
    for (float &v : a) v = u(rng);
    for (int i = 0; i < 40; ++i) history[i] = i % 6 == 0 ? -0.0f : u(rng);
    const PoleFeedback feedback(a);
    for (int at = 10; at <= 40; ++at) {
        const float *f = history + at;
        const float lanes[4] = {a[8] * f[-8] + a[4] * f[-4], a[7] * f[-7] + a[3] * f[-3],
                                a[6] * f[-6] + a[2] * f[-2], a[5] * f[-5] + a[1] * f[-1]};
        const float want =
            ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + a[9] * f[-9] + a[10] * f[-10];
        EXPECT_EQ(std::bit_cast<uint32_t>(feedback(f)), std::bit_cast<uint32_t>(want)) << at;
    }
}

// The low-pass filter, four outputs at a time, against one output at a
// time: the symmetric taps in pairs, then the centre tap.
TEST(Lpc10Filters, LowPassMatchesOneOutputAtATime) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Encoder e;
    for (int32_t p = 181; p <= 720; ++p) e.st->speech(p) = u(rng);
    low_pass(*e.st);
    for (int32_t p = 541; p <= 720; ++p) {
        float want = 0.0f;
        for (int32_t k = 0; k < 15; ++k)
            want += lowpass[k] * (e.st->speech(p - k) + e.st->speech(p - 30 + k));
        want += lowpass[15] * e.st->speech(p - 15);
        EXPECT_EQ(std::bit_cast<uint32_t>(e.st->low(p)), std::bit_cast<uint32_t>(want)) << p;
    }
}

}  // namespace
}  // namespace sona::lpc10
