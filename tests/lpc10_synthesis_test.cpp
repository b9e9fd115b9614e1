// LPC-10 synthesis: epoch planning, excitation and output buffering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "codecs/lpc10/lpc10_decoder.hpp"
#include "sona_codecs.h"

namespace sona::lpc10 {
namespace {

struct Decoder {
    Lpc10DecoderState *st = init_lpc10_decoder_state(create_lpc10_decoder_state());
    ~Decoder() { destroy_lpc10_decoder_state(st); }
    std::vector<int16_t> frame(const DecodedFrame &f) {
        std::vector<int16_t> out(kFrameSamples);
        synthesise(*st, f, out.data());
        return out;
    }
};

DecodedFrame params(int v1, int v2, int pitch, float rms = 200) {
    return {{v1, v2}, pitch, rms, {0.8f, -0.4f, 0.2f, -0.1f, 0.05f, 0, 0, 0, 0, 0}};
}

TEST(Lpc10Synthesis, FirstFrameIsSilent) {
    for (const DecodedFrame &f : {params(1, 1, 50, 1024), params(0, 0, 60, 1024)}) {
        Decoder dec;
        for (int16_t s : dec.frame(f)) ASSERT_EQ(s, 0);
        bool sound = false;
        for (int16_t s : dec.frame(f)) sound |= s != 0;
        EXPECT_TRUE(sound);
    }
}

TEST(Lpc10Synthesis, SteadyUnvoicedStreamUsesEpochsOf45) {
    Decoder dec;
    for (int n = 0; n < 6; ++n) {
        dec.frame(params(0, 0, 60 + 10 * n));
        EXPECT_EQ(dec.st->previous_epoch_length, 45);
        EXPECT_EQ(dec.st->carried, 0);  // four whole epochs per frame
        EXPECT_EQ(dec.st->fill, kFrameSamples);
    }
}

TEST(Lpc10Synthesis, VoicedEpochsFollowThePitch) {
    Decoder dec;
    for (int n = 0; n < 4; ++n) {
        dec.frame(params(1, 1, 50));
        EXPECT_EQ(dec.st->previous_epoch_length, 50);
    }
    // A change to 60 spreads over the frame: the epochs grow step by step.
    dec.frame(params(1, 1, 60));
    EXPECT_GT(dec.st->previous_epoch_length, 50);
    EXPECT_LE(dec.st->previous_epoch_length, 60);
    EXPECT_EQ(dec.st->fill, 2 * kFrameSamples - dec.st->carried - kFrameSamples);
}

TEST(Lpc10Synthesis, VoicedToUnvoicedTransition) {
    Decoder dec;
    dec.frame(params(1, 1, 60));  // three epochs of 60, nothing carried
    dec.frame(params(1, 1, 60));
    ASSERT_EQ(dec.st->carried, 0);
    // Voiced epochs up to sample 135 (60, 120), then unvoiced epochs of
    // (180 - 121) / 2 = 29 samples at 149 and 178; two samples carried.
    dec.frame(params(1, 0, 60));
    EXPECT_EQ(dec.st->previous_epoch_length, 29);
    EXPECT_EQ(dec.st->carried, 2);
    EXPECT_EQ(dec.st->previous_voicing, 0);
}

TEST(Lpc10Synthesis, UnvoicedToVoicedTransition) {
    Decoder dec;
    dec.frame(params(0, 0, 60));
    dec.frame(params(0, 0, 60));
    // Two unvoiced epochs over the first 135 samples, then voiced ones at 45.
    dec.frame(params(0, 1, 45));
    EXPECT_EQ(dec.st->previous_epoch_length, 45);
    EXPECT_EQ(dec.st->carried, 0);
    EXPECT_EQ(dec.st->previous_voicing, 1);
}

TEST(Lpc10Synthesis, EachDecoderHasItsOwnNoise) {
    Decoder a, b;
    std::vector<int16_t> out_a, out_b;
    for (int n = 0; n < 4; ++n) {
        out_a = a.frame(params(0, 0, 60));
        out_b = b.frame(params(0, 0, 60));
    }
    EXPECT_EQ(out_a, out_b);
}

TEST(Lpc10Synthesis, LoudOutputSaturates) {
    Decoder dec;
    // A single pulse per long epoch at full level peaks beyond 16 bits.
    DecodedFrame f{{1, 1}, 156, 1024, {}};
    int extremes = 0;
    for (int n = 0; n < 8; ++n) {
        const auto out = dec.frame(f);
        for (size_t i = 1; i < out.size(); ++i) {
            extremes += out[i] == 32767 || out[i] == -32768;
            // A wrapped value would jump across the whole range.
            ASSERT_LT(std::abs(out[i] - out[i - 1]), 50000) << i;
        }
    }
    EXPECT_GT(extremes, 0);
}

TEST(Lpc10Synthesis, OutOfRangeParametersAreLimited) {
    Decoder dec;
    DecodedFrame f{{1, 1}, 400, 0.0f, {1.5f, -3, 0, 0, 0, 0, 0, 0, 0, 2}};
    for (int n = 0; n < 4; ++n) dec.frame(f);
    EXPECT_EQ(dec.st->previous_epoch_length, kMaxEpoch);
    EXPECT_EQ(dec.st->previous_rms, 1.0f);
    for (float x : dec.st->buffer) ASSERT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace sona::lpc10
