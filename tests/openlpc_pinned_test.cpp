// The exact frames and samples of the OpenLPC coder at both frame lengths
// for a fixed input. Any change of an output bit, however small, shows
// here: the coder's speed work must leave these values as they stand.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "sona_codecs.h"
#include "support/pinned.hpp"

namespace {

using sona::test::pinned::Hash;

struct Pinned {
    int frame_len;
    uint64_t frames, decoded, arbitrary;
};

class OpenlpcPinned : public ::testing::TestWithParam<Pinned> {};

// The two lengths of the packet layer, then an odd one, one with fewer
// decimated points than pitch lags, and the shortest and longest accepted.
INSTANTIATE_TEST_SUITE_P(
    FrameLengths, OpenlpcPinned,
    ::testing::Values(
        Pinned{320, 0x58732220608688f9ull, 0xb44d70491fa542fdull, 0x2aa99787e186259cull},
        Pinned{250, 0xe69af7a363de4bc8ull, 0x57eaa7bc97abf0aeull, 0xed757087a5185b6cull},
        Pinned{251, 0x0df59966f2431c02ull, 0x44d944e3c189c7adull, 0x356a2ec62007631aull},
        Pinned{2, 0xf0c9c769fcb173d7ull, 0x45511e115be7672eull, 0x0d371a50f5c2cbb1ull},
        Pinned{99, 0x1885bd42d0bd73e8ull, 0x2923de352d2e8ddeull, 0xf7c9fb5f3ee327c0ull},
        Pinned{667, 0x462b5fc08fb7ac60ull, 0xd11cfa6596e978aeull, 0x82c1a54cef859b31ull}),
    [](const auto &info) { return std::to_string(info.param.frame_len); });

TEST_P(OpenlpcPinned, FramesAndSamplesOfTheFixedInput) {
    const int F = GetParam().frame_len;
    const std::vector<int16_t> x = sona::test::pinned::input();
    std::vector<uint8_t> frames(x.size() / F * 7);
    OpenlpcEncoderState *enc = create_openlpc_encoder_state();
    init_openlpc_encoder_state(enc, F);
    for (size_t k = 0; k < x.size() / F; ++k)
        openlpc_encode(x.data() + k * F, frames.data() + k * 7, enc);
    destroy_openlpc_encoder_state(enc);
    Hash h;
    for (uint8_t b : frames) h.add(b);
    EXPECT_EQ(h.value(), GetParam().frames) << std::hex << h.value();

    // The noise draws from the decoder's own generator.
    std::vector<int16_t> pcm(F);
    OpenlpcDecoderState *dec = create_openlpc_decoder_state();
    init_openlpc_decoder_state(dec, F);
    h = Hash();
    for (size_t k = 0; k < frames.size() / 7; ++k) {
        openlpc_decode(frames.data() + k * 7, pcm.data(), dec);
        for (int16_t s : pcm) h.add16(s);
    }
    EXPECT_EQ(h.value(), GetParam().decoded) << std::hex << h.value();

    // Arbitrary bytes: every code, unstable lattices, overflow and recovery.
    init_openlpc_decoder_state(dec, F);
    sona::test::pinned::Lcg bytes(777);
    h = Hash();
    for (int k = 0; k < 300; ++k) {
        std::array<uint8_t, 7> f;
        for (uint8_t &b : f) b = bytes.byte();
        openlpc_decode(f.data(), pcm.data(), dec);
        for (int16_t s : pcm) h.add16(s);
    }
    EXPECT_EQ(h.value(), GetParam().arbitrary) << std::hex << h.value();
    destroy_openlpc_decoder_state(dec);
}

}  // namespace
