// The GSM encoder: known frames, the analysis edge cases and the quality
// of a round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "codecs/gsm/gsm_frame.hpp"
#include "codecs/gsm/gsm_lpc_analysis.hpp"
#include "codecs/gsm/gsm_ltp.hpp"
#include "codecs/gsm/gsm_rpe.hpp"
#include "sona_codecs.h"
#include "support/pinned.hpp"
#include "support/signals.hpp"

namespace sona::gsm {
namespace {

// Encodes and decodes a signal frame by frame with a fresh pair of states.
std::vector<int16_t> round_trip(const std::vector<int16_t> &in, int32_t ltp_cut) {
    GsmState *enc = gsm_create();
    GsmState *dec = gsm_create();
    gsm_option(enc, SONA_GSM_OPTION_LTP_CUT, &ltp_cut);
    std::vector<int16_t> out(in.size());
    for (size_t k = 0; k + frame_samples <= in.size(); k += frame_samples) {
        uint8_t frame[frame_bytes];
        EXPECT_EQ(gsm_encode(enc, in.data() + k, frame), frame_bytes);
        EXPECT_EQ(gsm_decode(dec, frame, out.data() + k), frame_samples);
    }
    gsm_destroy(enc);
    gsm_destroy(dec);
    return out;
}

TEST(GsmEncode, SilenceGivesTheNeutralFrame) {
    GsmState *st = gsm_create();
    const int16_t zeros[frame_samples] = {};
    uint8_t b[frame_bytes];
    for (int n = 0; n < 3; ++n) {  // the same frame every time: nothing to remember
        ASSERT_EQ(gsm_encode(st, zeros, b), frame_bytes);
        EXPECT_EQ(b[0], 0xD8);
        EXPECT_EQ(b[1], 0x20);
        Frame f;
        ASSERT_TRUE(unpack_frame(b, f));
        EXPECT_EQ(f.LARc, (std::array<int32_t, 8>{32, 32, 20, 11, 8, 5, 3, 2}));
        for (const Subframe &s : f.sub) {
            EXPECT_EQ(s.Nc, 40);
            EXPECT_EQ(s.bc, 0);
            EXPECT_EQ(s.Mc, 0);
            EXPECT_EQ(s.xmaxc, 0);
            for (int32_t x : s.xMc) EXPECT_EQ(x, 4);
        }
    }
    gsm_destroy(st);
}

TEST(GsmEncode, SchurStopsWhenNothingIsLeftToPredict) {
    // |P[1]| = P[0]: the first coefficient is at full scale and P[0]
    // becomes 0; with every correlation equal, P[1] is 0 as well.
    const std::array<int32_t, 9> flat = {1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20,
                                         1 << 20, 1 << 20, 1 << 20, 1 << 20};
    const auto r = reflection_coefficients(flat);
    EXPECT_EQ(r, (std::array<int32_t, 8>{-32768, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(code_lars(r)[0], 0);  // the extreme code

    std::array<int32_t, 9> alternating = flat;
    for (int i = 1; i <= 8; i += 2) alternating[i] = -alternating[i];
    const auto q = reflection_coefficients(alternating);
    EXPECT_EQ(q[0], 32768);
    EXPECT_EQ(code_lars(q)[0], 63);

    EXPECT_EQ(reflection_coefficients({}), (std::array<int32_t, 8>{}));
}

TEST(GsmEncode, ApcmCodesStayInTheirFields) {
    // Every block amplitude, with pulses at both extremes of the block.
    for (int32_t xmax = 0; xmax <= 32768; ++xmax) {
        int32_t xM[rpe_pulses] = {};
        xM[0] = std::min(xmax, int32_t{32767});
        xM[1] = -xmax;
        Subframe s{};
        apcm_quantize(xM, s);
        ASSERT_LE(s.xmaxc, 63) << xmax;
        for (int32_t x : s.xMc) ASSERT_TRUE(x >= 0 && x <= 7) << xmax;
    }
}

TEST(GsmEncode, FullScaleRpeHasExponentSix) {
    // xmax beyond 16383 has exponent 6: pulses are reconstructed with
    // neither shift nor rounding offset.
    EXPECT_EQ(exp_mant(63).exp, 6);
    EXPECT_EQ(exp_mant(56).exp, 6);
    int32_t xM[rpe_pulses] = {};
    xM[0] = 32767;
    xM[1] = -20000;
    Subframe s{};
    apcm_quantize(xM, s);
    EXPECT_EQ(s.xmaxc, 63);
    int32_t xMp[rpe_pulses];
    apcm_inverse(s.xmaxc, s.xMc.data(), xMp);
    EXPECT_EQ(xMp[0], 28671);  // mult(32767, 7 << 12)
    EXPECT_EQ(xMp[2], 4095);   // a zero pulse, code 4: mult(32767, 1 << 12)
}

TEST(GsmEncode, ExponentAndMantissaOfBlockAmplitudes) {
    struct Case {
        int32_t xmaxc;
        int exp, mant;
    };
    for (const Case c :
         {Case{0, -4, 7}, Case{1, -3, 7}, Case{2, -2, 3}, Case{7, -1, 7}, Case{8, 0, 0},
          Case{15, 0, 7}, Case{16, 1, 0}, Case{40, 4, 0}, Case{63, 6, 7}}) {
        EXPECT_EQ(exp_mant(c.xmaxc).exp, c.exp) << c.xmaxc;
        EXPECT_EQ(exp_mant(c.xmaxc).mant, c.mant) << c.xmaxc;
    }
}

TEST(GsmEncode, LagSearchFindsAnEcho) {
    // The history holds the subframe scaled by `scale` at lag 77 over small
    // noise; scales above 4 take the reconstructed residual beyond 16 bits.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> noise(-20, 20), speech(-8000, 8000);
    int32_t d[40];
    for (int32_t &x : d) x = speech(rng);
    struct Case {
        int32_t scale;
        int32_t bc;  // the code of the gain 1 / scale, by the full search
    };
    for (const Case c : {Case{1, 3}, Case{4, 1}, Case{6, 0}, Case{8, 0}}) {
        int32_t dp0[160];
        for (int32_t &x : dp0) x = noise(rng);
        int32_t *dp = dp0 + 120;
        for (int i = 0; i < 40; ++i) dp[i - 77] = d[i] * c.scale;
        const LtpParams full = ltp_parameters(d, dp, false);
        EXPECT_EQ(full.Nc, 77) << c.scale;
        EXPECT_EQ(full.bc, c.bc) << c.scale;
        // The single-product search finds the lag too; its gain estimate
        // from one product is cruder.
        EXPECT_EQ(ltp_parameters(d, dp, true).Nc, 77) << c.scale;
    }

    // A residual sample of -32768 counts as 32767 for the scaling, which
    // keeps dmax * 65536 within 32 bits.
    int32_t peak[40] = {};
    peak[3] = -32768;
    int32_t dp0[160] = {};
    dp0[120 + 3 - 90] = -20000;
    for (bool reduced : {false, true}) {
        const LtpParams p = ltp_parameters(peak, dp0 + 120, reduced);
        EXPECT_EQ(p.Nc, 90) << reduced;
        EXPECT_EQ(p.bc, 3) << reduced;
    }
}

TEST(GsmEncode, WeightingFilterAtEveryMagnitude) {
    // The filter by its definition, for residuals that fit 16 bits, that
    // need 17 and more, and whose sums leave 32 bits.
    constexpr int64_t H[11] = {-128, -256, 0, 2048, 5120, 8192, 5120, 2048, 0, -256, -128};
    std::mt19937 rng(5);
    for (int32_t peak : {30000, 65535, 70000, 1 << 20, INT32_MAX}) {
        std::uniform_int_distribution<int32_t> dist(-peak, peak);
        int32_t e[40], x[40];
        for (int32_t &v : e) v = dist(rng);
        weighting_filter(e, x);
        for (int i = 0; i < 40; ++i) {
            int64_t sum = 4096;
            for (int t = 0; t < 11; ++t) {
                const int k = i - 5 + t;
                if (k >= 0 && k < 40) sum += H[t] * e[k];
            }
            ASSERT_EQ(x[i], std::clamp<int64_t>(sum >> 13, -32768, 32767)) << peak << " at " << i;
        }
    }
}

template <class T>
uint64_t fingerprint(const std::vector<T> &v) {
    sona::test::pinned::Hash h;
    h.add(std::span<const T>(v));
    return h.value();
}

TEST(GsmEncodePinned, BytesAreTheSameInEveryBuild) {
    // Integer arithmetic only: every build and optimisation level must give
    // these exact frames and samples. The input is a gliding pulse train
    // over deterministic noise, made here so that it never changes.
    std::vector<int16_t> in(frame_samples * 100);
    uint32_t seed = 12345;
    for (size_t k = 0; k < in.size(); ++k) {
        seed = seed * 1103515245u + 12345u;
        const int32_t noise = static_cast<int32_t>((seed >> 16) & 0x7FF) - 1024;
        const int32_t period = 50 + static_cast<int32_t>(k / 400);
        const int32_t pulse = static_cast<int32_t>(k % period) < 4 ? 20000 : -1500;
        in[k] = static_cast<int16_t>(pulse + noise);
    }
    struct Case {
        int32_t ltp_cut;
        uint64_t frames, samples;
    };
    for (const Case c : {Case{0, 0x9110a7a48c2cb729, 0xbb45e864beba00e9},
                         Case{1, 0x05f59da57a20426e, 0x4dafda90484fc70e}}) {
        GsmState *enc = gsm_create();
        GsmState *dec = gsm_create();
        int32_t cut = c.ltp_cut;
        gsm_option(enc, SONA_GSM_OPTION_LTP_CUT, &cut);
        std::vector<uint8_t> frames(in.size() / frame_samples * frame_bytes);
        std::vector<int16_t> out(in.size());
        for (size_t k = 0; k < in.size() / frame_samples; ++k) {
            gsm_encode(enc, in.data() + k * frame_samples, frames.data() + k * frame_bytes);
            gsm_decode(dec, frames.data() + k * frame_bytes, out.data() + k * frame_samples);
        }
        EXPECT_EQ(fingerprint(frames), c.frames) << std::hex << fingerprint(frames);
        EXPECT_EQ(fingerprint(out), c.samples) << std::hex << fingerprint(out);
        gsm_destroy(enc);
        gsm_destroy(dec);
    }
}

TEST(GsmEncode, RepeatedInputTakesFramesToSettle) {
    const auto v = test::vowel(120, 0.02);
    GsmState *st = gsm_create();
    uint8_t first[frame_bytes], second[frame_bytes];
    gsm_encode(st, v.data(), first);
    gsm_encode(st, v.data(), second);
    EXPECT_NE(std::memcmp(first, second, frame_bytes), 0);
    gsm_destroy(st);
}

TEST(GsmEncode, VoicedSignalSurvivesTheRoundTrip) {
    // Segmental SNR measured on this material: 21.2 dB with the full lag
    // search, 13.3 dB with the reduced one; the floors leave 3 dB of margin.
    const auto in = test::vowel(130, 2.0, 10000);
    struct Case {
        int32_t ltp_cut;
        double floor_db;
    };
    for (const Case c : {Case{0, 18.0}, Case{1, 10.0}}) {
        const auto out = round_trip(in, c.ltp_cut);
        const double snr = test::segmental_snr_db(in, out);
        RecordProperty(c.ltp_cut ? "reduced_snr" : "full_snr", std::to_string(snr));
        EXPECT_GT(snr, c.floor_db) << "ltp_cut " << c.ltp_cut;
    }
}

TEST(GsmEncode, ExtremeInputStaysDefined) {
    // Full-scale square waves and alternating extremes drive the unsaturated
    // filters hardest; the sanitizers watch the arithmetic.
    std::vector<int16_t> in(frame_samples * 50);
    for (size_t k = 0; k < in.size(); ++k) {
        const bool hi = (k / 3) % 2 != 0;
        in[k] = k < in.size() / 2 ? (hi ? 32767 : -32768)
                                  : static_cast<int16_t>(k % 2 ? -32768 : 32767);
    }
    for (int32_t cut : {0, 1}) {
        const auto out = round_trip(in, cut);
        for (int16_t s : out) ASSERT_EQ(s % 8, 0);
    }
}

}  // namespace
}  // namespace sona::gsm
