/*
 * Checks the CELP frame layout, the decoder and the guards of its postfilter. Frames are built
 * field by field, taken from the encoder or filled with zeros, then decoded with states from
 * make_decoder, which creates and initialises them before use. Two tests run a pair of decoders on
 * the same frames to show what their history does to the sound. Others feed extreme or non-finite
 * values straight to the postfilter functions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "codecs/celp/frame_format.hpp"
#include "codecs/celp/postfilter.hpp"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace sona::celp {
namespace {

struct DecoderDeleter {
    void operator()(CelpDecoderState *s) const { destroy_celp_decoder_state(s); }
};
using Decoder = std::unique_ptr<CelpDecoderState, DecoderDeleter>;

Decoder make_decoder(int frame_length) {
    Decoder d(create_celp_decoder_state());
    init_celp_decoder_state(d.get(), frame_length);
    return d;
}

TEST(CelpFrame, FieldsSitWhereTheLayoutSays) {
    struct Field {
        int start, width;
        int *(*at)(FrameFields &);
    };
    // A frame uses 132 bits: 34 for the lsp fields, then 26, 23, 26 and 23 for the subframes,
    // whose delay takes 8 bits in the first and third and 5 in the second and fourth.
    const Field fields[] = {
        {0, 3, [](FrameFields &f) { return &f.lsp[0]; }},
        {3, 4, [](FrameFields &f) { return &f.lsp[1]; }},
        {15, 4, [](FrameFields &f) { return &f.lsp[4]; }},
        {19, 3, [](FrameFields &f) { return &f.lsp[5]; }},
        {31, 3, [](FrameFields &f) { return &f.lsp[9]; }},
        {34, 8, [](FrameFields &f) { return &f.sub[0].delay; }},
        {42, 5, [](FrameFields &f) { return &f.sub[0].pitch_gain; }},
        {47, 8, [](FrameFields &f) { return &f.sub[0].code; }},
        {55, 5, [](FrameFields &f) { return &f.sub[0].cb_gain; }},
        {60, 5, [](FrameFields &f) { return &f.sub[1].delay; }},
        {70, 8, [](FrameFields &f) { return &f.sub[1].code; }},
        {83, 8, [](FrameFields &f) { return &f.sub[2].delay; }},
        {109, 5, [](FrameFields &f) { return &f.sub[3].delay; }},
        {119, 8, [](FrameFields &f) { return &f.sub[3].code; }},
        {127, 5, [](FrameFields &f) { return &f.sub[3].cb_gain; }},
    };
    for (const Field &fd : fields) {
        FrameFields f{};
        *fd.at(f) = -1;  // every bit set, and more: packing masks to the width
        uint8_t bytes[kFrameBytes];
        pack_frame(f, bytes);
        // All 136 bits of the 17 bytes are compared, counted from the lowest bit of each byte, so
        // a field that spills into a neighbour or into the four spare bits fails.
        for (int n = 0; n < 136; ++n) {
            const bool set = (bytes[n / 8] >> (n % 8)) & 1;
            EXPECT_EQ(set, n >= fd.start && n < fd.start + fd.width) << "bit " << n;
        }
        FrameFields back = unpack_frame(bytes);
        EXPECT_EQ(*fd.at(back), (1 << fd.width) - 1);
    }
}

TEST(CelpFrame, PackAndUnpackRoundTrip) {
    FrameFields f;
    for (int i = 0; i < kOrder; ++i) f.lsp[i] = (i * 5 + 3) % lsp_level_count(i);
    // Each value fits its field: subframes 1 and 3 get delays 18 and 20, below the 5-bit limit of
    // 32, and subframes 0 and 2 get 200 and 202, which need 8 bits.
    for (int s = 0; s < 4; ++s) f.sub[s] = {s % 2 ? 17 + s : 200 + s, 3 + s, 250 - s, 31 - s};
    uint8_t bytes[kFrameBytes];
    pack_frame(f, bytes);
    EXPECT_EQ(bytes[16] & 0xF0, 0);
    const FrameFields g = unpack_frame(bytes);
    EXPECT_EQ(g.lsp, f.lsp);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(g.sub[s].delay, f.sub[s].delay);
        EXPECT_EQ(g.sub[s].pitch_gain, f.sub[s].pitch_gain);
        EXPECT_EQ(g.sub[s].code, f.sub[s].code);
        EXPECT_EQ(g.sub[s].cb_gain, f.sub[s].cb_gain);
    }
}

TEST(CelpDecoder, AllZeroFramesDecode) {
    const uint8_t zero[kFrameBytes] = {};
    const FrameFields f = unpack_frame(zero);
    for (const SubframeFields &sf : f.sub) {
        EXPECT_EQ(sf.code, 0);
        EXPECT_EQ(sf.cb_gain, 0);
        EXPECT_EQ(sf.pitch_gain, 0);
    }
    for (int length : {240, 360, 480}) {
        Decoder d = make_decoder(length);
        std::vector<int16_t> out(length);
        for (int k = 0; k < 20; ++k) {
            ASSERT_EQ(celp_decode(zero, out.data(), d.get()), length);
        }
        // A zero frame is not silence, because index 0 stands for a large negative codebook gain,
        // so sound must come out.
        EXPECT_GT(sona::test::rms(out), 0.0);
    }
}

TEST(CelpDecoder, InvalidLengthsDecodeAs240) {
    for (int length : {0, 100, 238, 1000}) {
        Decoder d = make_decoder(length);
        const uint8_t zero[kFrameBytes] = {};
        std::vector<int16_t> out(480, 0x5555);
        EXPECT_EQ(celp_decode(zero, out.data(), d.get()), 240);
        EXPECT_EQ(out[240], 0x5555);
    }
}

TEST(CelpPostfilter, OverloadGuard) {
    struct Case {
        int loud;
        float level;
        bool scaled;
    };
    // Scaling depends on the count and the level together: ten samples at 33000 are enough and
    // nine at 40000 are not, while five at 250000 are and four at 1e7 are not. The last sample
    // starts at a quiet 100, so it changes only if the whole vector is scaled.
    const Case cases[] = {{9, 200000.0f, true},
                          {9, 40000.0f, false},
                          {4, 1e7f, false},
                          {10, 33000.0f, true},
                          {5, 250000.0f, true}};
    for (const Case &c : cases) {
        std::vector<float> v(60, 100.0f);
        for (int i = 0; i < c.loud; ++i) v[i] = i % 2 ? c.level : -c.level;
        overload_guard(v);
        EXPECT_EQ(v[59] != 100.0f, c.scaled) << c.loud << " " << c.level;
    }
    // Unbounded values: the guard stops after 8 rounds.
    const float inf = std::numeric_limits<float>::infinity();
    // Each round multiplies by 0.05. Eight rounds take 1e38 to about 3.9e27, still far above the
    // loud levels used earlier, so only the round limit ends the loop.
    std::vector<float> huge(60, 1e38f);
    overload_guard(huge);
    EXPECT_NEAR(huge[0], 1e38f * std::pow(0.05f, 8.0f), 1e26f);
    std::vector<float> bad(60, inf);
    bad[0] = std::nanf("");
    overload_guard(bad);  // nothing finite to count: returns at once
    EXPECT_EQ(bad[1], inf);
}

TEST(CelpPostfilter, TiltStepDownIsBounded) {
    Predictor flat{};
    flat[0] = 1.0f;
    EXPECT_EQ(tilt_factor(flat), 0.0f);
    Predictor low = flat;
    low[1] = -0.9f;  // first reflection coefficient 0.9
    EXPECT_FLOAT_EQ(tilt_factor(low), -0.45f);
    Predictor edge = flat;
    edge[1] = -5.0f;
    // The step-down divides by 1 - k * k, which is 0 here, and the result must still be the bound
    // of -0.5.
    edge[10] = 1.0f;  // |k| = 1 in the first step
    EXPECT_EQ(tilt_factor(edge), -0.5f);
    Predictor nan = flat;
    nan[3] = std::nanf("");
    EXPECT_EQ(tilt_factor(nan), 0.0f);
}

FrameFields hostile_frame() {
    FrameFields f;
    f.lsp = {7, 0, 15, 0, 15, 0, 7, 0, 7, 0};  // disordered: an unstable synthesis filter
    // Both gains take their top index. A pitch gain of 1.991 nearly doubles the repeated
    // excitation each time, so the decoder's memories can grow quickly.
    for (int s = 0; s < 4; ++s) f.sub[s] = {0, 31, 3, 31};
    return f;
}

TEST(CelpDecoder, RecoversAfterHostileFrames) {
    // Valid frames: the encoder's output for speech-like material.
    const std::vector<int16_t> speech = sona::test::speech_like(2.0);
    CelpEncoderState *enc = create_celp_encoder_state();
    init_celp_encoder_state(enc, 240);
    std::vector<uint8_t> valid;
    for (size_t pos = 0; pos + 240 <= speech.size(); pos += 240) {
        uint8_t frame[kFrameBytes];
        celp_encode(speech.data() + pos, frame, enc);
        valid.insert(valid.end(), frame, frame + kFrameBytes);
    }
    destroy_celp_encoder_state(enc);
    const size_t frames = valid.size() / kFrameBytes;

    Decoder clean = make_decoder(240), attacked = make_decoder(240);
    uint8_t bad[kFrameBytes];
    pack_frame(hostile_frame(), bad);
    std::vector<int16_t> out(240);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(celp_decode(bad, out.data(), attacked.get()), 240);

    std::vector<int16_t> want(240 * frames), got(240 * frames);
    for (size_t f = 0; f < frames; ++f) {
        celp_decode(valid.data() + f * kFrameBytes, want.data() + f * 240, clean.get());
        celp_decode(valid.data() + f * kFrameBytes, got.data() + f * 240, attacked.get());
    }
    // Only the second half is compared, which gives the filters and the pitch memory of the
    // disturbed decoder time to converge with the other one.
    const size_t tail = want.size() / 2;
    const std::span<const int16_t> want_tail(want.data() + tail, want.size() - tail);
    const std::span<const int16_t> got_tail(got.data() + tail, got.size() - tail);
    EXPECT_GT(sona::test::snr_db(want_tail, got_tail), 20.0);
}

TEST(CelpDecoder, ReinitialisingKeepsThePitchAndFilterMemories) {
    const std::vector<int16_t> speech = sona::test::vowel(150.0, 0.12);
    CelpEncoderState *enc = create_celp_encoder_state();
    init_celp_encoder_state(enc, 240);
    uint8_t frames[4][kFrameBytes];
    for (int f = 0; f < 4; ++f) celp_encode(speech.data() + 240 * f, frames[f], enc);
    destroy_celp_encoder_state(enc);

    Decoder a = make_decoder(240), fresh = make_decoder(240);
    std::vector<int16_t> out(240), ref(240);
    for (int f = 0; f < 3; ++f) celp_decode(frames[f], out.data(), a.get());
    // Initialising again is not a full reset: if it cleared the memories, both decoders would hold
    // the same state and the fourth frame would decode identically.
    init_celp_decoder_state(a.get(), 240);
    celp_decode(frames[3], out.data(), a.get());
    celp_decode(frames[3], ref.data(), fresh.get());
    EXPECT_NE(out, ref);  // the history of the first three frames is still heard
}

}  // namespace
}  // namespace sona::celp
