// LPC-10 and variable-rate LPC-10 packets through the packet layer.
#include <cstring>
#include <vector>

#include "packet_support.hpp"
#include "sona.hpp"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

constexpr int kFrameSamples = 180;

class Lpc10Packets : public sona::test::PacketTest {
protected:
    // Pauses, noise and vowels: every variable-rate frame kind.
    std::vector<int16_t> material = [] {
        std::vector<int16_t> x(kFrameSamples * 12, 0);
        const auto noise = sona::test::white_noise(1.0, 6000);
        const auto vowel = sona::test::vowel(140, 1.0, 12000);
        std::copy_n(noise.begin(), kFrameSamples * 6, x.begin() + kFrameSamples * 6);
        x.insert(x.end(), vowel.begin(), vowel.begin() + kFrameSamples * 12);
        return x;
    }();

    void SetUp() override { sona_state.use_sequence = 0; }

    // The frames a fresh module-level encoder makes of the material.
    std::vector<uint8_t> direct_frames(bool vbr) const {
        Lpc10EncoderState *st = init_lpc10_encoder_state(create_lpc10_encoder_state());
        std::vector<uint8_t> out;
        for (size_t at = 0; at + kFrameSamples <= material.size(); at += kFrameSamples) {
            uint8_t frame[7];
            const int n = vbr ? vbr_lpc10_encode(material.data() + at, frame, st)
                              : lpc10_encode(material.data() + at, frame, st);
            out.insert(out.end(), frame, frame + n);
        }
        destroy_lpc10_encoder_state(st);
        return out;
    }
};

TEST_F(Lpc10Packets, FixedRatePayloadIsTheModuleFrames) {
    ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_LPC10), kFrameSamples);
    auto input = material;
    input.resize(input.size() + 100);  // a partial frame is dropped
    const auto packet = encode(input);
    const size_t frames = material.size() / kFrameSamples;
    ASSERT_EQ(packet.size(), 1 + frames * 7);
    EXPECT_EQ(packet[0], SONA_CODEC_LPC10);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 1, packet.end()), direct_frames(false));
    EXPECT_EQ(decode(packet).size(), frames * kFrameSamples);
}

TEST_F(Lpc10Packets, VariableRatePacketOfMixedFramesDecodesFrameByFrame) {
    ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_VBR_LPC10), kFrameSamples);
    const auto packet = encode(material);
    const auto frames = direct_frames(true);
    ASSERT_EQ(packet.size(), 1 + frames.size());
    EXPECT_EQ(packet[0], SONA_CODEC_VBR_LPC10);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 1, packet.end()), frames);
    EXPECT_LT(frames.size(), material.size() / kFrameSamples * 7);  // some frames were short
    EXPECT_EQ(decode(packet).size(), material.size());
}

TEST_F(Lpc10Packets, VariableRateEncoderNeedsRoomForFullFrames) {
    ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_VBR_LPC10), kFrameSamples);
    const std::vector<int16_t> silence(kFrameSamples * 4, 0);
    EXPECT_TRUE(encode(silence, nullptr, 1 + 4 * 7 - 1).empty());
    const auto packet = encode(silence, nullptr, 1 + 4 * 7);
    EXPECT_EQ(packet, (std::vector<uint8_t>{SONA_CODEC_VBR_LPC10, 0x7F, 0x7F, 0x7F, 0x7F}));
}

// A 1-byte silence frame alone in a packet without sequence number or key
// would make a 2-byte packet, under the shortest a decoder takes. It goes
// as the 4-byte unvoiced frame of level 0, which decodes to the same
// samples; a fresh encoder's first frames are such frames. With a sequence
// number the frame stays 1 byte.
TEST_F(Lpc10Packets, LoneSilenceFrameMakesAPacketDecodersTake) {
    ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_VBR_LPC10), kFrameSamples);
    const std::vector<uint8_t> lengthened = {SONA_CODEC_VBR_LPC10, 0, 0, 0, 0};
    for (size_t at = 0; at < material.size(); at += kFrameSamples) {
        const auto packet = encode(std::vector<int16_t>(
            material.begin() + static_cast<std::ptrdiff_t>(at),
            material.begin() + static_cast<std::ptrdiff_t>(at) + kFrameSamples));
        if (at == 0) {
            EXPECT_EQ(packet, lengthened) << "a fresh encoder's first frame";
        }
        EXPECT_GE(packet.size(), 3u);
        EXPECT_EQ(decode(packet).size(), static_cast<size_t>(kFrameSamples)) << "frame " << at;
    }

    // After voiced frames, from a decoder's memories: as the silence frame.
    ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_VBR_LPC10), kFrameSamples);
    const auto voiced = encode(material);
    const auto decoded = [](const std::vector<std::vector<uint8_t>> &packets) {
        auto d = sona::Decoder::make();
        std::vector<int16_t> all, out(8192);
        for (auto p : packets) {
            const int32_t n = d.decode(p, out);
            all.insert(all.end(), out.begin(), out.begin() + n);
        }
        return all;
    };
    auto with_silence = voiced;
    with_silence.push_back(0x7F);
    const auto want = decoded({with_silence});
    ASSERT_EQ(want.size(), material.size() + kFrameSamples);
    EXPECT_EQ(decoded({voiced, lengthened}), want);

    sona_state.use_sequence = 1;
    ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_VBR_LPC10), kFrameSamples);
    const auto numbered = encode(std::vector<int16_t>(kFrameSamples, 0));
    ASSERT_EQ(numbered.size(), 4u);
    EXPECT_EQ(numbered[3], 0x7F);
}

TEST_F(Lpc10Packets, TruncatedLastFrameIsNotRead) {
    // 1-byte silence, 4-byte unvoiced frame, then a 7-byte frame of which
    // only 2 bytes arrived: the first two frames decode.
    const std::vector<uint8_t> packet = {
        SONA_CODEC_VBR_LPC10, 0x7F, 0x00, 0x0A, 0x00, 0x00, 0x13, 0x05};
    EXPECT_EQ(decode(packet).size(), 2u * kFrameSamples);
    // A lone truncated frame yields nothing.
    EXPECT_TRUE(decode({SONA_CODEC_VBR_LPC10, 0x13, 0x05}).empty());
}

TEST_F(Lpc10Packets, VariableRateDecoderNeedsRoomForAFrame) {
    const std::vector<uint8_t> packet = {SONA_CODEC_VBR_LPC10, 0x7F, 0x7F};
    EXPECT_TRUE(decode(packet, nullptr, kFrameSamples - 1).empty());
    EXPECT_EQ(decode(packet, nullptr, 2 * kFrameSamples).size(), 2u * kFrameSamples);
    // Room for the first frame only: the packet is rejected.
    EXPECT_TRUE(decode(packet, nullptr, kFrameSamples).empty());
}

TEST_F(Lpc10Packets, SequenceGapResetsTheDecoder) {
    sona_state.use_sequence = 1;
    ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_LPC10), kFrameSamples);
    std::vector<int16_t> block(material.begin() + kFrameSamples * 12,
                               material.begin() + kFrameSamples * 13);
    const auto p0 = encode(block);
    encode(block);  // lost
    const auto p2 = encode(block);
    EXPECT_EQ(decode(p0).size(), 180u);
    // After the gap the state starts afresh: its first frame is silent again.
    const auto out = decode(p2);
    ASSERT_EQ(out.size(), 180u);
    for (int16_t s : out) EXPECT_EQ(s, 0);
}

}  // namespace
