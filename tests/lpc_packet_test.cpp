// LPC 4800 bit/s packets through the packet layer.
#include <vector>

#include "packet_support.hpp"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

constexpr int kFrameSamples = 160;
constexpr int kFrameBytes = 12;

class LpcPackets : public sona::test::PacketTest {
protected:
    std::vector<int16_t> speech = sona::test::speech_like(0.5);

    void SetUp() override {
        sona_state.use_sequence = 0;
        ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_LPC), kFrameSamples);
    }

    std::vector<int16_t> block(int frame, int frames) const {
        return {speech.begin() + frame * kFrameSamples,
                speech.begin() + (frame + frames) * kFrameSamples};
    }

    // The frames a fresh module-level encoder makes of block(first, frames).
    std::vector<uint8_t> direct_frames(int first, int frames) const {
        LpcEncoderState *st = create_lpc_encoder_state();
        init_lpc_encoder_state(st);
        std::vector<uint8_t> out(static_cast<size_t>(frames) * kFrameBytes);
        for (int k = 0; k < frames; ++k)
            lpc_encode(speech.data() + (first + k) * kFrameSamples, out.data() + k * kFrameBytes,
                       st);
        destroy_lpc_encoder_state(st);
        return out;
    }

    // What a fresh module-level decoder makes of concatenated frames. The
    // comparisons use voiced material: noise depends on the generator's
    // position, which every LPC decoder of the thread advances.
    static std::vector<int16_t> direct_decode(const uint8_t *frames, int count) {
        LpcDecoderState *st = create_lpc_decoder_state();
        init_lpc_decoder_state(st);
        std::vector<int16_t> out(static_cast<size_t>(count) * kFrameSamples);
        for (int k = 0; k < count; ++k)
            lpc_decode(frames + k * kFrameBytes, out.data() + k * kFrameSamples, st);
        destroy_lpc_decoder_state(st);
        return out;
    }
};

constexpr int kVoiced = 10;  // the first frame of a steady vowel

TEST_F(LpcPackets, PayloadIsTheModuleFramesAndDecodesLikeTheModule) {
    const auto packet = encode(block(kVoiced, 4));
    ASSERT_EQ(packet.size(), 1u + 4 * kFrameBytes);
    EXPECT_EQ(packet[0], SONA_CODEC_LPC);
    const std::vector<uint8_t> payload(packet.begin() + 1, packet.end());
    EXPECT_EQ(payload, direct_frames(kVoiced, 4));
    for (int k = 0; k < 3; ++k) EXPECT_NE(payload[k * kFrameBytes], 0) << "voiced frame " << k;

    const auto out = decode(packet);
    EXPECT_EQ(out, direct_decode(payload.data(), 4));
    EXPECT_GT(sona::test::rms(std::span(out).subspan(kFrameSamples)), 100.0);
    EXPECT_EQ(sonaDecStateGetCodec(dec), SONA_CODEC_LPC);
}

// After a lost packet the decoder starts afresh, so its first frame is silent.
TEST_F(LpcPackets, SequenceGapResetsTheDecoder) {
    sona_state.use_sequence = 1;
    std::vector<std::vector<uint8_t>> packets;
    for (int k = 0; k < 4; ++k) packets.push_back(encode(block(kVoiced + 2 * k, 2)));
    decode(packets[0]);
    decode(packets[1]);
    const auto after_gap = decode(packets[3]);
    EXPECT_EQ(after_gap, direct_decode(packets[3].data() + 3, 2));
    for (int n = 0; n < kFrameSamples; ++n) EXPECT_EQ(after_gap[n], 0);
}

}  // namespace
