// The exact frames and samples of LPC-10 at both rates for a fixed input,
// and of its decoder for arbitrary bytes. Every build (x86-64 with and
// without AVX2, other processors) must give these values frame for frame.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sona_codecs.h"
#include "support/pinned.hpp"

namespace {

using sona::test::pinned::Trace;

// The decoder draws its noise from its own state, seeded when it is made.
void trace_fixed_input(bool vbr, Trace &coded, Trace &arbitrary) {
    const std::vector<int16_t> x = sona::test::pinned::input();
    Lpc10EncoderState *enc = init_lpc10_encoder_state(create_lpc10_encoder_state());
    Lpc10DecoderState *dec = init_lpc10_decoder_state(create_lpc10_decoder_state());
    std::array<int16_t, 180> pcm;
    for (size_t at = 0; at + 180 <= x.size(); at += 180) {
        std::array<uint8_t, 7> frame{};
        const int32_t n = vbr ? vbr_lpc10_encode(x.data() + at, frame.data(), enc)
                              : lpc10_encode(x.data() + at, frame.data(), enc);
        int32_t used = 0;
        if (vbr)
            vbr_lpc10_decode(frame.data(), pcm.data(), dec, &used);
        else
            lpc10_decode(frame.data(), pcm.data(), dec);
        coded.add(std::span(frame).first(static_cast<size_t>(n)), pcm);
    }

    // Arbitrary bytes: every code, unstable filters, and recovery.
    init_lpc10_decoder_state(dec);
    sona::test::pinned::Lcg bytes(777);
    for (int k = 0; k < 300; ++k) {
        std::array<uint8_t, 7> frame;
        for (uint8_t &b : frame) b = bytes.byte();
        int32_t used = 7;
        if (vbr)
            vbr_lpc10_decode(frame.data(), pcm.data(), dec, &used);
        else
            lpc10_decode(frame.data(), pcm.data(), dec);
        arbitrary.add(std::span(frame).first(static_cast<size_t>(used)), pcm);
    }
    destroy_lpc10_encoder_state(enc);
    destroy_lpc10_decoder_state(dec);
}

class Lpc10Pinned : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Rates, Lpc10Pinned, ::testing::Bool(), [](const auto &info) {
    return info.param ? "VariableRate" : "FixedRate";
});

TEST_P(Lpc10Pinned, FramesAndSamplesOfTheFixedInput) {
    const bool vbr = GetParam();
    Trace coded, arbitrary;
    trace_fixed_input(vbr, coded, arbitrary);
    const std::string name = vbr ? "vbr_lpc10" : "lpc10";
    sona::test::pinned::expect_trace(name, coded);
    sona::test::pinned::expect_trace(name + "_arbitrary", arbitrary);
}

}  // namespace
