/*
 * Checks the CELP encoder through whole runs: encode_all cuts a signal into frames and feeds them
 * to one state in order, and decode_all plays the frames back through a new decoder. Tests look at
 * the fields of the state, at the unpacked frames, at the decoded sound or at a hash of all
 * frames. Options are set after make_encoder and before the frames they should affect. The decoder
 * must be given the encoder's frame length, because the frame fields do not carry it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/celp/encoder_state.hpp"
#include "codecs/celp/frame_format.hpp"
#include "codecs/celp/spectral.hpp"
#include "numeric.hpp"
#include "sona_codecs.h"
#include "support/pinned.hpp"
#include "support/signals.hpp"

namespace sona::celp {
namespace {

struct EncoderDeleter {
    void operator()(CelpEncoderState *s) const { destroy_celp_encoder_state(s); }
};
struct DecoderDeleter {
    void operator()(CelpDecoderState *s) const { destroy_celp_decoder_state(s); }
};
using Encoder = std::unique_ptr<CelpEncoderState, EncoderDeleter>;
using Decoder = std::unique_ptr<CelpDecoderState, DecoderDeleter>;

Encoder make_encoder(int frame_length) {
    Encoder e(create_celp_encoder_state());
    init_celp_encoder_state(e.get(), frame_length);
    return e;
}

// The length comes from the state and not from the caller, so it is right even when initialisation
// replaced the requested one. Samples left over after the last whole frame are dropped: 2500
// samples at 240 give 10 frames and lose 100.
std::vector<uint8_t> encode_all(CelpEncoderState *st, const std::vector<int16_t> &in) {
    const int n = st->frame_length;
    std::vector<uint8_t> out;
    for (size_t pos = 0; pos + n <= in.size(); pos += n) {
        uint8_t frame[kFrameBytes];
        EXPECT_EQ(celp_encode(in.data() + pos, frame, st), kFrameBytes);
        EXPECT_EQ(frame[16] & 0xF0, 0);
        out.insert(out.end(), frame, frame + kFrameBytes);
    }
    return out;
}

std::vector<int16_t> decode_all(int frame_length, const std::vector<uint8_t> &frames) {
    Decoder d(create_celp_decoder_state());
    init_celp_decoder_state(d.get(), frame_length);
    std::vector<int16_t> out(frames.size() / kFrameBytes * frame_length);
    for (size_t f = 0; f < frames.size() / kFrameBytes; ++f)
        EXPECT_EQ(
            celp_decode(frames.data() + f * kFrameBytes, out.data() + f * frame_length, d.get()),
            frame_length);
    return out;
}

TEST(CelpEncoder, InitialisationTakesOnlyLengthsOfFourWholeSubframes) {
    // Accepted lengths run from 240 to 480 and divide by 4. 244 passes with subframes of 61, 242
    // fails the division, 484 divides but is too long, and rejected values become 240.
    const int cases[][2] = {{240, 240},  {360, 360}, {480, 480}, {244, 244}, {100, 240},
                            {1000, 240}, {242, 240}, {481, 240}, {484, 240}, {-240, 240}};
    for (const auto &c : cases) {
        Encoder e = make_encoder(c[0]);
        EXPECT_EQ(e->frame_length, c[1]) << c[0];
        EXPECT_EQ(e->acb_length, c[1] / 4 + 149) << c[0];
        EXPECT_EQ(e->search_size, 256);
        EXPECT_EQ(e->fast_search, 0);
        EXPECT_EQ(e->prev_delay_index, 1);
    }
}

TEST(CelpEncoder, OptionsAreClampedAndFlagged) {
    Encoder e = make_encoder(240);
    // The rows run on one state, so each also shows what the earlier ones left behind: {1, 7}
    // turns fast search on and the size stays 32. Sizes are held to 0 through 256, 7 and -1 both
    // set the flag to 1, and options 0 and 3 change nothing.
    const int cases[][4] = {// option, value, search_size, fast_search
                            {2, 300, 256, 0}, {2, -5, 0, 0}, {2, 32, 32, 0}, {1, 7, 32, 1},
                            {3, 1, 32, 1},    {1, 0, 32, 0}, {0, 9, 32, 0},  {1, -1, 32, 1}};
    for (const auto &c : cases) {
        celp_set_encoder_option(e.get(), c[0], c[1]);
        EXPECT_EQ(e->search_size, c[2]);
        EXPECT_EQ(e->fast_search, c[3]);
    }
}

// Digital silence codes a flat spectrum. Only the very first subframe sees an
// all-zero target (code N - 1, gain -1); the -1 excitation it sends leaves a
// faint ringing in the filters, so later subframes code that ringing with the
// two smallest gains, and the decoded output stays within a few steps of 0.
TEST(CelpEncoder, SilenceCodesAFlatSpectrumAndStaysSilent) {
    for (int length : {240, 360, 480}) {
        for (auto [size, fast] :
             {std::pair{256, 0}, std::pair{128, 1}, std::pair{32, 1}, std::pair{0, 0}}) {
            Encoder e = make_encoder(length);
            celp_set_encoder_option(e.get(), SONA_CELP_OPTION_SEARCH_SIZE, size);
            celp_set_encoder_option(e.get(), SONA_CELP_OPTION_FAST, fast);
            const std::vector<uint8_t> frames =
                encode_all(e.get(), std::vector<int16_t>(length * 20, 0));
            const FrameFields first = unpack_frame(frames.data());
            EXPECT_EQ(first.sub[0].delay, 0);
            EXPECT_EQ(first.sub[0].pitch_gain, 6);
            // With a zero target each code ties at 0 and the last one wins, which is 255 for a
            // size of 256. A size of 0 still searches code 0, hence the max.
            EXPECT_EQ(first.sub[0].code, std::max(size, 1) - 1);
            EXPECT_EQ(first.sub[0].cb_gain, 15);
            for (size_t f = 0; f < frames.size() / kFrameBytes; ++f) {
                const FrameFields ff = unpack_frame(frames.data() + f * kFrameBytes);
                EXPECT_EQ(ff.lsp, (std::array<int, kOrder>{5, 13, 10, 10, 11, 5, 5, 5, 5, 5}));
                for (const SubframeFields &sf : ff.sub) {
                    EXPECT_TRUE(sf.cb_gain == 15 || sf.cb_gain == 16);
                    if (size <= 1) {
                        EXPECT_EQ(sf.code, 0);
                    }
                }
            }
            for (int16_t v : decode_all(length, frames)) ASSERT_LE(std::abs(v), 4);
        }
    }
}

TEST(CelpEncoder, FirstSubframeHasNoPitchAndStatesAgree) {
    const std::vector<int16_t> in = sona::test::speech_like(0.6);
    Encoder a = make_encoder(240), b = make_encoder(240);
    const std::vector<uint8_t> fa = encode_all(a.get(), in), fb = encode_all(b.get(), in);
    EXPECT_EQ(fa, fb);
    const FrameFields first = unpack_frame(fa.data());
    // No earlier excitation exists at the first subframe, so it carries the fields for no pitch:
    // delay index 0 and gain index 6.
    EXPECT_EQ(first.sub[0].delay, 0);
    EXPECT_EQ(first.sub[0].pitch_gain, 6);
    EXPECT_FALSE(a->first_subframe);
}

TEST(CelpEncoder, HostileInputLeavesTheStateFinite) {
    std::vector<int16_t> in(240 * 40);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i / 3) % 2 ? 32767 : -32768;  // full-scale square waves of changing period
    for (size_t i = in.size() / 2; i < in.size(); ++i) in[i] = (i % 7 < 3) ? 32767 : -32768;
    Encoder e = make_encoder(240);
    encode_all(e.get(), in);
    auto finite = [](std::span<const float> v) {
        return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
    };
    // These memories carry over to the next frame, so one infinity or NaN in them could spoil the
    // frames that follow.
    EXPECT_TRUE(finite(e->acb));
    EXPECT_TRUE(finite(e->syn_mem));
    EXPECT_TRUE(finite(e->err_mem));
    EXPECT_TRUE(finite(e->wgt_mem));
    EXPECT_TRUE(finite(e->prev_speech));
    EXPECT_TRUE(finite(e->hpf_pole_mem));
}

TEST(CelpEncoder, SearchSizeChangesOnlyTheCodes) {
    const std::vector<int16_t> in = sona::test::speech_like(0.3);
    Encoder e = make_encoder(240);
    for (size_t pos = 0, k = 0; pos + 240 <= in.size(); pos += 240, ++k) {
        // The option changes between frames without a new initialisation and must take effect in
        // the very next one: even frames search 256 codes, odd ones 32.
        celp_set_encoder_option(e.get(), SONA_CELP_OPTION_SEARCH_SIZE, k % 2 ? 32 : 256);
        uint8_t frame[kFrameBytes];
        celp_encode(in.data() + pos, frame, e.get());
        const FrameFields f = unpack_frame(frame);
        for (const SubframeFields &sf : f.sub)
            if (k % 2) {
                EXPECT_LT(sf.code, 32);
            }
    }
}

// The decoded speech tracks the input, half a frame late. The coder works on
// the high-passed input, so that is the reference.
TEST(CelpCodec, VoicedSpeechIsReproduced) {
    struct Case {
        int length, size, fast;
    };
    const Case cases[] = {{240, 256, 0}, {240, 128, 1}, {240, 32, 1}, {360, 256, 0}, {480, 256, 0}};
    const std::vector<int16_t> in = sona::test::vowel(120.0, 1.5);
    std::vector<float> hp(in.begin(), in.end());
    FilterMemory<2> zero_mem{}, pole_mem{};
    highpass(hp, zero_mem, pole_mem);
    std::vector<int16_t> ref(hp.size());
    std::transform(hp.begin(), hp.end(), ref.begin(),
                   [](float v) { return sona::sample_from_float(v); });

    for (const Case &c : cases) {
        Encoder e = make_encoder(c.length);
        celp_set_encoder_option(e.get(), SONA_CELP_OPTION_SEARCH_SIZE, c.size);
        celp_set_encoder_option(e.get(), SONA_CELP_OPTION_FAST, c.fast);
        const std::vector<int16_t> out = decode_all(c.length, encode_all(e.get(), in));
        // The last argument lines up the output with the reference: a 240 frame is late by 120
        // samples and a 480 frame by 240.
        const double snr = sona::test::segmental_snr_db(ref, out, c.length / 2);
        std::printf("frame %d, search %d, fast %d: segmental SNR %.2f dB\n", c.length, c.size,
                    c.fast, snr);
        EXPECT_GT(snr, 6.0);
    }
}

// A fixed signal made with integer arithmetic only, so that it never changes:
// a quarter second of digital silence, then a pulse train whose period glides
// from 40 to 130 samples through a resonator, over low noise, with a noise
// burst, a quiet stretch and a clipped full-scale stretch.
std::vector<int16_t> pinned_input() {
    // 23040 is 96 frames of 240, 64 of 360 and 48 of 480, so encode_all drops nothing at these
    // lengths.
    std::vector<int16_t> in(23040);  // whole frames of 240, 360 and 480 samples
    uint32_t seed = 2024;
    int64_t y1 = 0, y2 = 0;
    int32_t phase = 0;
    for (size_t k = 2000; k < in.size(); ++k) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same
        // everywhere. Bits 16 to 25 give 0 to 1023, shifted to -512 to 511.
        seed = seed * 1103515245u + 12345u;
        const int32_t noise = static_cast<int32_t>((seed >> 16) & 0x3FF) - 512;
        // Integer division moves the period from 40 at k = 2000 to 129 at the last sample, and
        // phase wraps by the period in force at that moment.
        const int32_t period = 40 + static_cast<int32_t>((k - 2000) * 90 / (in.size() - 2000));
        const int32_t pulse = phase == 0 ? 16000 : 0;
        phase = (phase + 1) % period;
        // Two-pole resonator near 500 Hz, radius 0.95, in Q14.
        const int64_t y = pulse + (28760 * y1 - 14787 * y2) / 16384;
        y2 = y1;
        y1 = y;
        int64_t v = y / 4 + noise / 8;
        // The burst replaces the voiced sound, while the later stretches only scale it. The
        // resonator keeps running underneath, so the pulse train resumes at k = 10600 without a
        // restart.
        if (k >= 9000 && k < 10600) v = 16 * noise;  // unvoiced burst
        if (k >= 13000 && k < 15000) v /= 16;        // quiet stretch
        if (k >= 18000 && k < 20000) v *= 8;         // overdriven, clipped
        in[k] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
    return in;
}

// Reduces a whole run of frames to one number, so the expected results fit in a table without
// storing the bytes.
uint64_t fingerprint(const std::vector<uint8_t> &v) {
    sona::test::pinned::Hash h;
    h.add(std::span<const uint8_t>(v));
    return h.value();
}

// The encoder's float arithmetic has a fixed order in every build (no
// contraction, lane-wise vectors), so each setting gives these exact frames
// at every optimisation level, and a faster search must keep them.
TEST(CelpEncoderPinned, FramesAreTheSameInEveryBuild) {
    struct Case {
        int length, size, fast;
        uint64_t frames;
    };
    // The table crosses frame lengths 240, 360 and 480 with search sizes 256, 128 and 32 and both
    // fast settings. The values rest on pinned_input as well, so a change to that signal calls for
    // new ones.
    const Case cases[] = {{240, 256, 0, 0xb8a2c4902725b2f3}, {240, 256, 1, 0x0847e950710436cb},
                          {240, 128, 0, 0x8a83d4593ef5b5e9}, {240, 128, 1, 0x77d7822050e59201},
                          {240, 32, 0, 0x6863d500a156b299},  {240, 32, 1, 0xc2938126eb4b57c1},
                          {360, 256, 0, 0x30063a1e7661b728}, {360, 256, 1, 0x56ca9cd5fa399422},
                          {360, 128, 0, 0x4b92b3b173bd3f17}, {360, 128, 1, 0x6ec3499e80753a6a},
                          {360, 32, 0, 0x3cc062988bf38a5d},  {360, 32, 1, 0x355d08544a4a9ac4},
                          {480, 256, 0, 0xac2a3bc12d88b0cc}, {480, 256, 1, 0x6dd9fe41cf33c7d4},
                          {480, 128, 0, 0x326cf0c7f0ceb170}, {480, 128, 1, 0x34800810dfea8ac6},
                          {480, 32, 0, 0xe9199ad12239cbf7},  {480, 32, 1, 0x45a29a02c721f177}};
    const std::vector<int16_t> in = pinned_input();
    for (const Case &c : cases) {
        Encoder e = make_encoder(c.length);
        celp_set_encoder_option(e.get(), SONA_CELP_OPTION_SEARCH_SIZE, c.size);
        celp_set_encoder_option(e.get(), SONA_CELP_OPTION_FAST, c.fast);
        const uint64_t got = fingerprint(encode_all(e.get(), in));
        EXPECT_EQ(got, c.frames) << "frame " << c.length << ", search " << c.size << ", fast "
                                 << c.fast << ": 0x" << std::hex << got;
    }
}

}  // namespace
}  // namespace sona::celp
