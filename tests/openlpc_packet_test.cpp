// OpenLPC packets at 1400 and 1800 bit/s through the packet layer.
#include <vector>

#include "packet_support.hpp"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

// A frame has this size at both rates; its length in samples sets the bit rate. At 8000 samples/s,
// 56 bits per 320 samples make 1400 bit/s, and per 250 samples 1792.
constexpr int kFrameBytes = 7;

struct Rate {
    int32_t codec;
    int frame_samples;
};

// Runs each test at both rates and holds the packet layer against the codec module called directly
// on the same speech.
class OpenlpcPackets : public sona::test::PacketTest, public ::testing::WithParamInterface<Rate> {
protected:
    const int F = GetParam().frame_samples;
    std::vector<int16_t> speech = sona::test::speech_like(1.0);

    void SetUp() override {
        // Without sequence numbers the header is the codec byte alone, which the size and payload
        // offsets below rely on.
        sona_state.use_sequence = 0;
        // Selecting the codec returns its frame length, so this also ties F to the library's own
        // value.
        ASSERT_EQ(sonaEncStateSetCodec(enc, GetParam().codec), F);
    }

    // Counts in whole frames, not samples; the caller keeps (frame + frames) * F within speech.
    std::vector<int16_t> block(int frame, int frames) const {
        return {speech.begin() + frame * F, speech.begin() + (frame + frames) * F};
    }

    std::vector<uint8_t> direct_frames(int frames) const {
        // A new state per call, then one state through all frames in order, mirrors an encoder
        // that has seen nothing before the packet.
        OpenlpcEncoderState *st = create_openlpc_encoder_state();
        init_openlpc_encoder_state(st, F);
        std::vector<uint8_t> out(static_cast<size_t>(frames) * kFrameBytes);
        for (int k = 0; k < frames; ++k)
            openlpc_encode(speech.data() + k * F, out.data() + k * kFrameBytes, st);
        destroy_openlpc_encoder_state(st);
        return out;
    }

    // The noise of unvoiced halves comes from the decoder state's own
    // generator, seeded when the state is made.
    std::vector<int16_t> direct_decode(const uint8_t *frames, int count) const {
        OpenlpcDecoderState *st = create_openlpc_decoder_state();
        // Must use the same F as the encoder, since each 7-byte frame expands to F samples.
        init_openlpc_decoder_state(st, F);
        std::vector<int16_t> out(static_cast<size_t>(count) * F);
        for (int k = 0; k < count; ++k)
            openlpc_decode(frames + k * kFrameBytes, out.data() + k * F, st);
        destroy_openlpc_decoder_state(st);
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(Rates, OpenlpcPackets,
                         ::testing::Values(Rate{SONA_CODEC_OPENLPC_1400, 320},
                                           Rate{SONA_CODEC_OPENLPC_1800, 250}));

TEST_P(OpenlpcPackets, PayloadIsTheModuleFramesAndDecodesLikeTheModule) {
    // Integer division drops a tail too short to fill a frame.
    const int frames = static_cast<int>(speech.size()) / F;
    const auto packet = encode(block(0, frames));
    // One header byte plus 7 per frame: 3 frames would make 22 bytes.
    ASSERT_EQ(packet.size(), 1u + frames * kFrameBytes);
    EXPECT_EQ(packet[0], GetParam().codec);
    const std::vector<uint8_t> payload(packet.begin() + 1, packet.end());
    EXPECT_EQ(payload, direct_frames(frames));

    const auto out = decode(packet);
    EXPECT_EQ(out, direct_decode(payload.data(), frames));
    // Equality alone would also hold if both decoders returned silence.
    EXPECT_GT(sona::test::rms(out), 100.0);
    // The decoder was never told the codec; it has to come from the packet's first byte.
    EXPECT_EQ(sonaDecStateGetCodec(dec), GetParam().codec);
}

// Decoding without a key leaves the caller's packet as it was.
TEST_P(OpenlpcPackets, DecodingLeavesThePacketUnchanged) {
    const auto packet = encode(block(0, 3));
    // The decoder is given a writable pointer, so it works on a copy and the original stays for
    // comparison.
    std::vector<uint8_t> buffer = packet;
    std::vector<int16_t> out(3 * F);
    ASSERT_EQ(sonaPacketDecode(buffer.data(), static_cast<int32_t>(buffer.size()), out.data(),
                               static_cast<int32_t>(out.size()), nullptr, dec),
              3 * F);
    EXPECT_EQ(buffer, packet);
}

}  // namespace
