// OpenLPC encoder and decoder, called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "codecs/openlpc/openlpc_emphasis.hpp"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

using Frame = std::array<uint8_t, 7>;

struct Encoder {
    std::unique_ptr<OpenlpcEncoderState, decltype(&destroy_openlpc_encoder_state)> st{
        create_openlpc_encoder_state(), destroy_openlpc_encoder_state};
    int frame_len;
    explicit Encoder(int len = 320) : frame_len(len) { init_openlpc_encoder_state(st.get(), len); }
    Frame encode(std::span<const int16_t> samples) {
        Frame f;
        EXPECT_EQ(openlpc_encode(samples.data(), f.data(), st.get()), 7);
        return f;
    }
    std::vector<Frame> encode_all(const std::vector<int16_t> &x) {
        std::vector<Frame> frames;
        for (size_t i = 0; i + frame_len <= x.size(); i += frame_len)
            frames.push_back(encode(std::span(x).subspan(i, frame_len)));
        return frames;
    }
};

struct Decoder {
    std::unique_ptr<OpenlpcDecoderState, decltype(&destroy_openlpc_decoder_state)> st{
        create_openlpc_decoder_state(), destroy_openlpc_decoder_state};
    explicit Decoder(int len = 320) { init_openlpc_decoder_state(st.get(), len); }
    // Decodes into a buffer longer than any frame; returns what was written.
    std::vector<int16_t> decode(const Frame &f, int *written = nullptr) {
        std::vector<int16_t> out(1000, 0x7777);
        const int n = openlpc_decode(f.data(), out.data(), st.get());
        if (written) *written = n;
        EXPECT_EQ(out[n], 0x7777) << "wrote past the frame";
        out.resize(n);
        return out;
    }
};

// Field m (0 = k1) of the coefficient block, as a signed code.
int coefficient_code(const Frame &f, int m) {
    constexpr int bits[10] = {6, 5, 5, 4, 4, 3, 3, 3, 3, 2};
    uint64_t x = 0;
    for (int i = 6; i >= 2; --i) x = (x << 8) | f[i];
    int shift = 0;
    for (int j = 9; j > m; --j) shift += bits[j];
    const int code = static_cast<int>((x >> shift) & ((1u << bits[m]) - 1));
    return code >= (1 << (bits[m] - 1)) ? code - (1 << bits[m]) : code;
}

int pitch_code_of(double period) {
    return static_cast<int>(256 * std::log(period / 25) / std::log(8.0));
}

class OpenlpcBothLengths : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(FrameLengths, OpenlpcBothLengths, ::testing::Values(320, 250));

TEST_P(OpenlpcBothLengths, SilenceGivesZeroFramesAndZeroFramesGiveSilence) {
    Encoder enc(GetParam());
    for (const Frame &f : enc.encode_all(std::vector<int16_t>(GetParam() * 3, 0)))
        EXPECT_EQ(f, Frame{});
    Decoder dec(GetParam());
    int written = 0;
    for (int16_t s : dec.decode(Frame{}, &written)) EXPECT_EQ(s, 0);
    EXPECT_EQ(written, GetParam());
}

// Both halves voiced and the pitch code within one step of the period's
// code. The search runs on the signal decimated by 5, so the periods are
// multiples of 5 samples.
TEST_P(OpenlpcBothLengths, VowelIsVoicedWithItsPitch) {
    for (const double f0 : {80.0, 100.0, 160.0, 200.0}) {
        Encoder enc(GetParam());
        const auto frames = enc.encode_all(sona::test::vowel(f0, 1.0));
        const int expected = pitch_code_of(8000 / f0);
        int matching = 0;
        for (size_t i = 2; i < frames.size(); ++i)
            matching += (frames[i][1] & 3) == 3 && std::abs(frames[i][0] - expected) <= 1 ? 1 : 0;
        EXPECT_GE(matching, static_cast<int>(frames.size() - 2) * 9 / 10) << "f0 " << f0;
    }
}

// Loud noise, narrowed by the pitch filter to roughly 80..300 Hz, often
// passes the 0.25 periodicity threshold; noise at the level of unvoiced
// sounds meets the stricter 0.6 threshold of a weak pitch signal.
TEST(OpenlpcEncoder, QuietWhiteNoiseIsUnvoiced) {
    Encoder enc;
    const auto frames = enc.encode_all(sona::test::white_noise(2.0, 1000.0));
    int unvoiced = 0;
    for (const Frame &f : frames) unvoiced += f[0] == 0 && (f[1] & 3) == 0 ? 1 : 0;
    EXPECT_GE(unvoiced, static_cast<int>(frames.size()) * 9 / 10);
    EXPECT_GT(frames.back()[1] >> 2, 0);
}

// Periods of 200 samples and more (the search reaches 205) give the top
// code; a peak at lag 40 is only found because lag 41 is computed too.
TEST(OpenlpcEncoder, LongestPeriodsGiveTheTopPitchCode) {
    std::vector<int16_t> pulses(320 * 25, 0);
    for (size_t n = 0; n < pulses.size(); n += 200) pulses[n] = 20000;
    Encoder enc;
    int voiced = 0;
    for (const Frame &f : enc.encode_all(pulses)) {
        if (f[0] == 0) continue;
        ++voiced;
        EXPECT_EQ(f[0], 255);
    }
    EXPECT_GE(voiced, 10);
}

TEST(OpenlpcEncoder, LoudNoiseGivesTheTopGainCode) {
    Encoder enc;
    const auto frames = enc.encode_all(sona::test::white_noise(0.5, 32000.0));
    EXPECT_EQ(frames.back()[1] & 0xFC, 252);
}

// A strong tone near the top of the band drives k1 towards +1: the top
// positive code of its field, never a wrapped negative one.
TEST(OpenlpcEncoder, CoefficientNearPlusOneGivesTheTopCode) {
    std::vector<int16_t> x(320 * 4);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<int16_t>(20000 * std::cos(2 * 3.141592653589793 * 3950.0 * n / 8000));
    Encoder enc;
    EXPECT_EQ(coefficient_code(enc.encode_all(x).back(), 0), 31);
}

TEST(OpenlpcEncoder, FrameDependsOnThePreviousHalfFrame) {
    const auto vowel = sona::test::vowel(120.0, 0.08);
    const auto noise = sona::test::white_noise(0.04, 8000.0);
    Encoder after_vowel, after_noise;
    after_vowel.encode(std::span(vowel).first(320));
    after_noise.encode(noise);
    const auto second = std::span(vowel).subspan(320, 320);
    EXPECT_NE(after_vowel.encode(second), after_noise.encode(second));
}

TEST(OpenlpcEncoder, OnlyThePeriodicSecondHalfSetsItsFlag) {
    // Silence, then a vowel that starts with the second half of a frame.
    std::vector<int16_t> x(960, 0);
    const auto v = sona::test::vowel(100.0, 0.12, 12000.0);
    std::copy(v.begin() + 800, v.end(), x.begin() + 800);
    Encoder enc;
    const auto frames = enc.encode_all(x);  // frame 2 covers samples 640..959
    EXPECT_EQ(frames[2][1] & 3, 2);
    EXPECT_NEAR(frames[2][0], pitch_code_of(80.0), 1);
}

// The frame length rule: 2..667 as given, anything else the default 320.
TEST(OpenlpcStates, FrameLengthOutsideTheBuffersGivesTheDefault) {
    struct Case {
        int requested, used;
    };
    for (const Case c : {Case{250, 250}, Case{2, 2}, Case{667, 667}, Case{251, 251}, Case{1, 320},
                         Case{0, 320}, Case{-250, 320}, Case{668, 320}, Case{100000, 320}}) {
        Decoder dec(c.requested);
        int written = 0;
        for (int16_t s : dec.decode(Frame{}, &written))
            EXPECT_EQ(s, 0) << c.requested;  // all written
        EXPECT_EQ(written, c.used) << c.requested;

        Encoder enc(c.requested);
        enc.frame_len = c.used;
        const auto x = sona::test::speech_like(0.5);
        for (const Frame &f : enc.encode_all(x)) EXPECT_LE(f[1] & 0xFC, 252);
    }
}

// A decoder never alters the caller's frame.
TEST(OpenlpcDecoder, LeavesTheFrameUnchanged) {
    Decoder dec;
    const Frame f = {120, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A};
    Frame copy = f;
    dec.decode(copy);
    EXPECT_EQ(copy, f);
}

TEST(OpenlpcDecoder, FreshStatesDecodeAlikeNoiseIncluded) {
    const Frame voiced = {120, 0xF3, 0x12, 0x34, 0x56, 0x78, 0x0A};
    Frame noise = voiced;
    noise[0] = 0;  // no pitch: noise in both halves despite the flags
    for (const Frame &f : {voiced, noise}) {
        Decoder a, b;
        EXPECT_EQ(a.decode(f), b.decode(f));
    }
    Decoder c;
    EXPECT_NE(c.decode(noise), c.decode(noise));  // the noise goes on
}

TEST(OpenlpcDecoder, SmallestGainWithFlagsIsStillHeard) {
    Decoder dec;
    const Frame f = {100, 3, 0, 0, 0, 0, 0};  // gain code 0, both halves voiced
    dec.decode(f);
    const auto out = dec.decode(f);
    EXPECT_GT(sona::test::rms(out), 0.0);
    EXPECT_LT(sona::test::rms(out), 200.0);
}

// The minimum code of every field decodes to a coefficient of exactly -1.
constexpr Frame kAllMinusOne = {200, 0xFF, 0x92, 0x24, 0x22, 0x84, 0x20};

TEST_P(OpenlpcBothLengths, OutputNeverExceeds32764) {
    constexpr int bits[10] = {6, 5, 5, 4, 4, 3, 3, 3, 3, 2};
    for (int m = 0; m < 10; ++m)
        ASSERT_EQ(coefficient_code(kAllMinusOne, m), -(1 << (bits[m] - 1)));
    Decoder dec(GetParam());
    int peak = 0;
    for (int i = 0; i < 200; ++i)
        for (int16_t s : dec.decode(kAllMinusOne))
            peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_EQ(peak, 32764);
}

// A lattice with coefficients of -1 grows until its memory overflows (with
// this pitch after about 1640 frames); the decoder then clears it and is
// heard again once ordinary frames arrive.
TEST(OpenlpcDecoder, RecoversAfterTheLatticeOverflows) {
    Frame hostile = kAllMinusOne;
    hostile[0] = 165;
    Decoder dec;
    for (int i = 0; i < 2000; ++i) dec.decode(hostile);

    Encoder enc;
    std::vector<int16_t> tail;
    for (const Frame &f : enc.encode_all(sona::test::vowel(120.0, 0.5))) tail = dec.decode(f);
    const double level = sona::test::rms(tail);
    EXPECT_GT(level, 100.0);
    EXPECT_LT(level, 20000.0);
}

// The two pre-emphasis sections side by side against the two in series, one
// sample at a time, from a state of either sign and through zeros.
TEST(OpenlpcEncoder, PairedPreEmphasisMatchesTheSectionsInSeries) {
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float x1 = 0.3f, y1 = -0.2f, x2 = -0.0f, y2 = 0.7f;
    float first = sona::openlpc::emphasise(u(rng), x1, y1);
    sona::openlpc::EmphasisPair pair{{x1, x2}, {y1, y2}, first};
    for (int n = 0; n < 500; ++n) {
        const float v = n % 17 < 3 ? 0.0f : u(rng);
        const float want = sona::openlpc::emphasise(first, x2, y2);
        first = sona::openlpc::emphasise(v, x1, y1);
        EXPECT_EQ(std::bit_cast<uint32_t>(pair.step(v)), std::bit_cast<uint32_t>(want)) << n;
        EXPECT_EQ(std::bit_cast<uint32_t>(pair.first), std::bit_cast<uint32_t>(first)) << n;
    }
}

}  // namespace
