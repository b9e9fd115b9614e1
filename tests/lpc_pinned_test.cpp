// The exact frames and samples of the LPC 4800 coder for a fixed input.
// Any change of an output bit, however small, shows here: the coder's
// speed work must leave these values as they stand.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sona_codecs.h"
#include "support/pinned.hpp"

namespace {

using sona::test::pinned::Hash;

struct Pinned {
    uint64_t frames, decoded, arbitrary;
};

// The decoder draws its noise from its own state, seeded when it is made.
Pinned code_pinned_input() {
    const std::vector<int16_t> x = sona::test::pinned::input();
    std::vector<uint8_t> frames(x.size() / 160 * 12);
    LpcEncoderState *enc = create_lpc_encoder_state();
    init_lpc_encoder_state(enc);
    for (size_t k = 0; k < x.size() / 160; ++k)
        lpc_encode(x.data() + k * 160, frames.data() + k * 12, enc);
    destroy_lpc_encoder_state(enc);

    Pinned out;
    Hash h;
    for (uint8_t b : frames) h.add(b);
    out.frames = h.value();

    std::array<int16_t, 160> pcm;
    LpcDecoderState *dec = create_lpc_decoder_state();
    init_lpc_decoder_state(dec);
    h = Hash();
    for (size_t k = 0; k < frames.size() / 12; ++k) {
        lpc_decode(frames.data() + k * 12, pcm.data(), dec);
        for (int16_t s : pcm) h.add16(s);
    }
    out.decoded = h.value();

    // Arbitrary bytes: unstable lattices, overflow and recovery.
    init_lpc_decoder_state(dec);
    sona::test::pinned::Lcg bytes(777);
    h = Hash();
    for (int k = 0; k < 300; ++k) {
        std::array<uint8_t, 12> f;
        for (uint8_t &b : f) b = bytes.byte();
        lpc_decode(f.data(), pcm.data(), dec);
        for (int16_t s : pcm) h.add16(s);
    }
    out.arbitrary = h.value();
    destroy_lpc_decoder_state(dec);
    return out;
}

TEST(LpcPinned, FramesAndSamplesOfTheFixedInput) {
    const Pinned got = code_pinned_input();
    EXPECT_EQ(got.frames, 0x88b8ccd5ad99c09eull) << std::hex << got.frames;
    EXPECT_EQ(got.decoded, 0x0ecfba3d784a6519ull) << std::hex << got.decoded;
    EXPECT_EQ(got.arbitrary, 0xeaa8cc8d246f1d60ull) << std::hex << got.arbitrary;
}

}  // namespace
