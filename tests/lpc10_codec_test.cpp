// LPC-10 entry points: frame lengths, the variable-rate frame kinds, and
// speech through encoder and decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/lpc10/lpc10_frame.hpp"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

// Owns one encoder and one decoder state and destroys both, so it must not be copied. Both states
// carry history between frames, which is why each test makes its own pair.
struct Codec {
    Lpc10EncoderState *enc = init_lpc10_encoder_state(create_lpc10_encoder_state());
    Lpc10DecoderState *dec = init_lpc10_decoder_state(create_lpc10_decoder_state());
    ~Codec() {
        destroy_lpc10_encoder_state(enc);
        destroy_lpc10_decoder_state(dec);
    }

    // Codes and decodes pcm frame by frame; returns the output and the frame lengths.
    std::vector<int16_t> run(const std::vector<int16_t> &pcm, bool vbr, std::vector<int> *lengths) {
        std::vector<int16_t> out;
        // Samples after the last whole frame of 180 are left out, so the output can be shorter
        // than pcm.
        for (size_t at = 0; at + 180 <= pcm.size(); at += 180) {
            uint8_t frame[7];
            // The filler makes visible whether the encoder clears the bytes after the length it
            // returns; a one-byte frame must still leave the other six at 0.
            std::memset(frame, 0xEE, sizeof frame);
            const int32_t n = vbr ? vbr_lpc10_encode(pcm.data() + at, frame, enc)
                                  : lpc10_encode(pcm.data() + at, frame, enc);
            for (int b = n; b < 7; ++b) EXPECT_EQ(frame[b], 0);
            if (lengths) lengths->push_back(n);
            int16_t samples[180];
            int32_t used = 0;
            // Only the variable-rate decoder reports how much it consumed, so used is compared
            // with the encoder's length in that mode alone.
            const int32_t got = vbr ? vbr_lpc10_decode(frame, samples, dec, &used)
                                    : lpc10_decode(frame, samples, dec);
            EXPECT_EQ(got, 180);
            if (vbr) {
                EXPECT_EQ(used, n);
            }
            out.insert(out.end(), samples, samples + 180);
        }
        return out;
    }
};

// The period of x between 20 and 160 samples: the shortest lag whose
// normalised autocorrelation comes within 10 % of the strongest (a periodic
// signal correlates about as well at every multiple of its period).
int dominant_lag(const std::vector<int16_t> &x, size_t from, size_t count) {
    // Indexed directly by lag. Entries below 20 are not used, and -1 marks a lag without a result.
    std::vector<double> r(161, -1.0);
    double best_r = -1;
    for (int lag = 20; lag <= 160; ++lag) {
        double c = 0, e = 0;
        // x[i - lag] reaches back up to 160 samples, so from must be at least 160 and from + count
        // no more than the length of x.
        for (size_t i = from; i < from + count; ++i) {
            c += double(x[i]) * x[i - lag];
            e += double(x[i - lag]) * x[i - lag];
        }
        // With silence e stays 0 and every entry stays -1. The threshold is then 0.9 * -1 = -0.9,
        // no lag reaches it, and the function returns 0.
        if (e > 0) r[lag] = c / e;
        best_r = std::max(best_r, r[lag]);
    }
    // Going upwards picks the period itself: at a true period of 50, lags 100 and 150 score about
    // as high but come later.
    for (int lag = 20; lag <= 160; ++lag)
        if (r[lag] >= 0.9 * best_r) return lag;
    return 0;
}

TEST(Lpc10Codec, FixedRateFramesAreAlwaysSevenBytes) {
    Codec c;
    std::vector<int> lengths;
    c.run(sona::test::speech_like(2.0), false, &lengths);
    for (int n : lengths) EXPECT_EQ(n, 7);
}

TEST(Lpc10Codec, VariableRateSilenceIsOneByte) {
    Codec c;
    const std::vector<int16_t> silence(180 * 10, 0);
    for (size_t at = 0; at < silence.size(); at += 180) {
        uint8_t frame[7];
        std::memset(frame, 0xEE, sizeof frame);
        ASSERT_EQ(vbr_lpc10_encode(silence.data() + at, frame, c.enc), 1);
        EXPECT_EQ(frame[0], 0x7F);
        for (int b = 1; b < 7; ++b) EXPECT_EQ(frame[b], 0);
    }
}

TEST(Lpc10Codec, VariableRateNoiseIsMostlyFourBytes) {
    Codec c;
    std::vector<int> lengths;
    c.run(sona::test::white_noise(2.0, 8000), true, &lengths);
    int four = 0;
    // The first four frames are left out, as the analysis is still starting up. With 88 frames, 84
    // count and 84 * 9 / 10 = 75 of them must have four bytes.
    for (size_t f = 4; f < lengths.size(); ++f) four += lengths[f] == 4;
    EXPECT_GE(four, static_cast<int>(lengths.size() - 4) * 9 / 10);
}

TEST(Lpc10Codec, VariableRateDecoderReportsEachLength) {
    // A silence frame of one byte decodes whatever its bit 7 holds.
    Codec c;
    int16_t out[180];
    for (uint8_t first : {uint8_t{0x7F}, uint8_t{0xFF}}) {
        // The frame is a single variable, so the decoder must not read past its first byte.
        int32_t used = 0;
        EXPECT_EQ(vbr_lpc10_decode(&first, out, c.dec, &used), 180);
        EXPECT_EQ(used, 1);
    }
    std::vector<int> lengths;
    c.run(sona::test::speech_like(4.0), true, &lengths);  // checks each reported length
    // Indexed by frame length, which is at most 7. The signal has to produce all three kinds:
    // silence, unvoiced and voiced.
    int seen[8] = {};
    for (int n : lengths) ++seen[n];
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[4], 0);
    EXPECT_GT(seen[7], 0);
}

TEST(Lpc10Codec, VowelKeepsItsPitchAndLevel) {
    // The expected lags are 80 and 50 samples, both inside the search range of dominant_lag; 5 %
    // allows an error of 4 and 2.5 samples.
    for (double f0 : {100.0, 160.0}) {
        Codec c;
        const auto pcm = sona::test::vowel(f0, 2.0, 10000);
        const auto out = c.run(pcm, false, nullptr);
        const double lag = 8000.0 / f0;
        const int got = dominant_lag(out, 8000, 4000);
        EXPECT_NEAR(got, lag, lag * 0.05) << f0;
        // The output lags behind the input, but the vowel is steady, so the same stretch of both
        // can be compared for level.
        const double ratio = sona::test::rms(std::span(out).subspan(8000, 4000)) /
                             sona::test::rms(std::span(pcm).subspan(8000, 4000));
        // From -6 dB to +1 dB: the decoded level of a vocoder that analyses
        // the pre-emphasised signal its synthesiser de-emphasises.
        EXPECT_GT(ratio, 0.5) << f0;
        EXPECT_LT(ratio, 1.12) << f0;
    }
}

TEST(Lpc10Codec, FirstDecodedFrameIsSilent) {
    Codec c;
    // These bytes hold RMS code 30 out of 31, so the silence comes from the decoder's start and
    // not from the frame.
    uint8_t frame[7] = {0x55, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x1A};
    int16_t out[180];
    EXPECT_EQ(lpc10_decode(frame, out, c.dec), 180);
    for (int16_t s : out) ASSERT_EQ(s, 0);
}

TEST(Lpc10Codec, ArbitraryBytesDecode) {
    Codec c;
    // A fixed seed and wrapping unsigned arithmetic repeat the same bytes on each run. The top
    // byte is used because the low bits of such a generator have short periods.
    uint32_t seed = 7;
    int16_t out[180];
    for (int n = 0; n < 2000; ++n) {
        uint8_t frame[7];
        for (uint8_t &b : frame) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(seed >> 24);
        }
        int32_t used = 0;
        // Both frame formats take turns on one decoder, so each also meets the state the other
        // left. Seven bytes are enough for the longest frame of either.
        ASSERT_EQ(
            n % 2 ? lpc10_decode(frame, out, c.dec) : vbr_lpc10_decode(frame, out, c.dec, &used),
            180);
    }
}

TEST(Lpc10Codec, DestroyingNullDoesNothing) {
    destroy_lpc10_encoder_state(nullptr);
    destroy_lpc10_decoder_state(nullptr);
}

}  // namespace
