// The GSM decoder: rejected frames, output range, lag fallback and
// hostile frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/gsm/gsm_frame.hpp"
#include "codecs/gsm/gsm_state.hpp"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace sona::gsm {
namespace {

// A frame whose LARs decode to (nearly) a flat spectrum, and whose
// subframes all repeat the given excitation.
Frame flat_frame(int32_t Nc, int32_t bc, int32_t xmaxc, int32_t pulse) {
    Frame f{};
    // These are the codes that the encoder gives for silence, as gsm_encode_test.cpp checks.
    f.LARc = {32, 32, 20, 11, 8, 5, 3, 2};
    for (Subframe &s : f.sub) {
        s.Nc = Nc;
        s.bc = bc;
        s.Mc = 0;
        s.xmaxc = xmaxc;
        // Pulse codes run from 0, the most negative, to 7, the most positive. Code 4 is the one
        // nearest to zero on the positive side.
        s.xMc.fill(pulse);
    }
    return f;
}

// Feeds the same packed frame again and again to one state, so that the long-term feedback can
// build up. The caller keeps ownership of the state.
std::vector<int16_t> decode(GsmState *st, const Frame &f, int frames) {
    uint8_t b[frame_bytes];
    pack_frame(f, b);
    std::vector<int16_t> out(static_cast<size_t>(frames) * frame_samples);
    for (int n = 0; n < frames; ++n)
        EXPECT_EQ(gsm_decode(st, b, out.data() + n * frame_samples), frame_samples);
    return out;
}

TEST(GsmDecode, WrongSignatureIsRejectedUntouched) {
    GsmState *st = gsm_create();
    // Three loud frames fill the memories first; on a fresh state, a decoder that wrongly cleared
    // them could go unnoticed.
    decode(st, flat_frame(57, 2, 40, 6), 3);
    const GsmState before = *st;

    uint8_t b[frame_bytes];
    pack_frame(flat_frame(57, 2, 40, 6), b);
    // The upper four bits must be 0xD. Only they are wrong here, as the rest of the frame is
    // valid.
    b[0] = 0xC5;
    int16_t out[frame_samples];
    // 1234 is not a multiple of 8, so no decoded sample could be mistaken for the filler.
    std::fill(std::begin(out), std::end(out), int16_t{1234});
    EXPECT_EQ(gsm_decode(st, b, out), 0);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](int16_t s) { return s == 1234; }));
    EXPECT_EQ(std::memcmp(st, &before, sizeof before), 0);
    gsm_destroy(st);
}

TEST(GsmDecode, FullScaleIs32760And32768) {
    struct Case {
        int32_t pulse;
        int16_t extreme;
    };
    // Output samples are multiples of 8: 32760 is the largest that fits 16 bits, while -32768 is
    // one itself. The limits are therefore not symmetric.
    for (const Case c : {Case{7, 32760}, Case{0, -32768}}) {
        GsmState *st = gsm_create();
        const auto out = decode(st, flat_frame(40, 3, 63, c.pulse), 20);
        const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
        EXPECT_EQ(c.extreme > 0 ? *hi : *lo, c.extreme);
        gsm_destroy(st);
    }
}

TEST(GsmDecode, OutputIsAlwaysAMultipleOfEight) {
    std::mt19937 rng(3);
    GsmState *st = gsm_create();
    for (int n = 0; n < 500; ++n) {
        uint8_t b[frame_bytes];
        for (uint8_t &x : b) x = static_cast<uint8_t>(rng());
        // Forces the signature into the upper half and leaves the lower half random; otherwise
        // most frames would be rejected before any decoding.
        b[0] = static_cast<uint8_t>(0xD0 | (b[0] & 0x0F));
        int16_t out[frame_samples];
        ASSERT_EQ(gsm_decode(st, b, out), frame_samples);
        for (int16_t s : out) ASSERT_EQ(s % 8, 0);
    }
    gsm_destroy(st);
}

TEST(GsmDecode, OutOfRangeLagsFallBackToTheLastValidOne) {
    struct Case {
        std::array<int32_t, 4> sent;
        std::array<int32_t, 4> used;
    };
    // Valid lags are 40 to 120. In the second case 20 and 0 are too short and 127 too long, so 77
    // stays in use; the third tries both limits and the values just outside them.
    const Case cases[] = {
        {{20, 20, 20, 20}, {40, 40, 40, 40}},  // after creation: 40
        {{77, 20, 0, 127}, {77, 77, 77, 77}},
        {{120, 121, 39, 40}, {120, 120, 120, 40}},
    };
    for (const Case &c : cases) {
        GsmState *a = gsm_create();
        GsmState *b = gsm_create();
        // The lag of 0 is only a filler, replaced in every subframe below.
        Frame fa = flat_frame(0, 3, 30, 6);
        Frame fb = fa;
        for (int k = 0; k < 4; ++k) {
            fa.sub[k].Nc = c.sent[k];
            fb.sub[k].Nc = c.used[k];
        }
        // The last lag also carries over between frames. The third case ends on 40 but starts
        // again with a valid 120, so each of the four frames uses the same lags.
        EXPECT_EQ(decode(a, fa, 4), decode(b, fb, 4));
        // Equal states show that the lag remembered is the one used, not the one sent.
        EXPECT_EQ(std::memcmp(a, b, sizeof *a), 0);
        gsm_destroy(a);
        gsm_destroy(b);
    }
}

TEST(GsmDecode, HostileFramesStayDefined) {
    // Full gain at the shortest lag with full-scale pulses: the long-term
    // synthesis grows far beyond 16 bits and its products beyond 32 bits.
    for (int32_t pulse : {7, 0}) {
        GsmState *st = gsm_create();
        const auto out = decode(st, flat_frame(40, 3, 63, pulse), 2000);
        for (int16_t s : out) ASSERT_EQ(s % 8, 0);
        // Grid 0 puts a pulse on the first sample of the subframe. The bound of 16777216 is far
        // beyond 16 bits, which proves that the feedback really grew.
        EXPECT_GT(std::abs(st->dp0[120]), 1 << 24);  // a pulse position
        gsm_destroy(st);
    }
}

// A decoder brought to the samples it played carries on from them as the
// decoder that played them does: its memories before were wiped, as after
// a loss, and the frames after decode nearly as they would have.
TEST(GsmFollow, MemoriesFromThePlayedSamplesCarryOn) {
    const auto speech = sona::test::speech_like(1.0);
    GsmState *enc = gsm_create();
    std::vector<std::array<uint8_t, frame_bytes>> frames(speech.size() / frame_samples);
    for (size_t k = 0; k < frames.size(); ++k)
        gsm_encode(enc, speech.data() + k * frame_samples, frames[k].data());
    gsm_destroy(enc);
    GsmState *dec = gsm_create();
    // Each decode overwrites played, so after the loop it holds only the last frame before the
    // cut, and gsm_follow has no more than that to work from.
    std::vector<int16_t> played(frame_samples), next(3 * frame_samples);
    constexpr size_t kAt = 20;
    for (size_t k = 0; k < kAt; ++k) gsm_decode(dec, frames[k].data(), played.data());
    const GsmState before = *dec;
    // Takes the state by value, so each run decodes the same three frames from its own copy and
    // leaves the caller's state as it was.
    const auto carry_on = [&](GsmState st) {
        std::vector<int16_t> out(next.size());
        for (size_t k = 0; k < 3; ++k)
            gsm_decode(&st, frames[kAt + k].data(), out.data() + k * frame_samples);
        return out;
    };
    const std::vector<int16_t> expected = carry_on(before);
    GsmState wiped = before;
    // Only these three memories are cleared; the other fields keep their values, so the two runs
    // compared below differ from the true decoder in nothing else at the start.
    std::fill(std::begin(wiped.dp0), std::end(wiped.dp0), 0);
    std::fill(std::begin(wiped.v), std::end(wiped.v), 0);
    wiped.msr = 0;
    GsmState followed = wiped;
    sona::gsm_follow(&followed, played.data(), frame_samples);
    const double snr_followed = sona::test::snr_db(expected, carry_on(followed));
    const double snr_wiped = sona::test::snr_db(expected, carry_on(wiped));
    EXPECT_GT(snr_followed, 20.0);
    // The wiped state also recovers somewhat as frames arrive. Asking for 10 dB more than that
    // credits gsm_follow only with what it adds.
    EXPECT_GT(snr_followed, snr_wiped + 10.0);
    gsm_destroy(dec);
}

}  // namespace
}  // namespace sona::gsm
