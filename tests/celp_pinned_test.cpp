// The exact frames and decoded samples of CELP at its three frame lengths
// for a fixed input, and of its decoder for arbitrary bytes. Every build
// (x86-64 with and without AVX2, other processors) must give these values
// frame for frame.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sona_codecs.h"
#include "support/pinned.hpp"

namespace {

using sona::test::pinned::Trace;

class CelpPinned : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(FrameLengths, CelpPinned, ::testing::Values(240, 360, 480),
                         [](const auto &info) { return std::to_string(info.param); });

TEST_P(CelpPinned, FramesAndSamplesOfTheFixedInput) {
    const int F = GetParam();
    const std::vector<int16_t> x = sona::test::pinned::input();
    CelpEncoderState *enc = create_celp_encoder_state();
    init_celp_encoder_state(enc, F);
    CelpDecoderState *dec = create_celp_decoder_state();
    init_celp_decoder_state(dec, F);
    std::vector<int16_t> pcm(static_cast<size_t>(F));
    Trace coded;
    for (size_t at = 0; at + F <= x.size(); at += static_cast<size_t>(F)) {
        std::array<uint8_t, 17> frame{};
        celp_encode(x.data() + at, frame.data(), enc);
        celp_decode(frame.data(), pcm.data(), dec);
        coded.add(frame, pcm);
    }
    sona::test::pinned::expect_trace("celp_" + std::to_string(F), coded);

    // Arbitrary bytes: every code, the largest gains, and recovery.
    init_celp_decoder_state(dec, F);
    sona::test::pinned::Lcg bytes(777);
    Trace arbitrary;
    for (int k = 0; k < 200; ++k) {
        std::array<uint8_t, 17> frame;
        for (uint8_t &b : frame) b = bytes.byte();
        celp_decode(frame.data(), pcm.data(), dec);
        arbitrary.add(frame, pcm);
    }
    sona::test::pinned::expect_trace("celp_" + std::to_string(F) + "_arbitrary", arbitrary);
    destroy_celp_encoder_state(enc);
    destroy_celp_decoder_state(dec);
}

}  // namespace
