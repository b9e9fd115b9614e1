// GSM 06.10 packets through the packet layer.
#include <cstring>
#include <vector>

#include "packet_support.hpp"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

constexpr int kFrameSamples = 160;
constexpr int kFrameBytes = 33;

class GsmPackets : public sona::test::PacketTest {
protected:
    // The tests read at most the first four frames of this, 640 samples.
    std::vector<int16_t> speech = sona::test::vowel(125, 0.2, 9000);

    void SetUp() override {
        // This setting is global. With it off, the header is the codec byte alone and the frames
        // start at packet byte 1.
        sona_state.use_sequence = 0;
        ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_GSM), kFrameSamples);
    }

    // Both arguments count frames, not samples. Nothing is checked against the length of speech,
    // so the caller must stay inside it; zero frames give an empty block.
    std::vector<int16_t> block(int frame, int frames) const {
        return {speech.begin() + frame * kFrameSamples,
                speech.begin() + (frame + frames) * kFrameSamples};
    }

    // The frames a fresh module-level encoder makes of the first `frames` frames.
    std::vector<uint8_t> direct_frames(int frames, int32_t ltp_cut) const {
        // The encoder carries state from frame to frame, so a comparison holds only if both sides
        // start fresh and code the same frames in the same order. The option is set before the
        // first frame for the same reason.
        GsmState *st = gsm_create();
        gsm_option(st, SONA_GSM_OPTION_LTP_CUT, &ltp_cut);
        std::vector<uint8_t> out(static_cast<size_t>(frames) * kFrameBytes);
        for (int k = 0; k < frames; ++k)
            gsm_encode(st, speech.data() + k * kFrameSamples, out.data() + k * kFrameBytes);
        gsm_destroy(st);
        return out;
    }

    // What a fresh module-level decoder makes of concatenated frames.
    static std::vector<int16_t> direct_decode(const uint8_t *frames, int count) {
        GsmState *st = gsm_create();
        std::vector<int16_t> out(static_cast<size_t>(count) * kFrameSamples);
        // The result of gsm_decode is not looked at, so callers pass only frames with a valid
        // signature.
        for (int k = 0; k < count; ++k)
            gsm_decode(st, frames + k * kFrameBytes, out.data() + k * kFrameSamples);
        gsm_destroy(st);
        return out;
    }
};

TEST_F(GsmPackets, PayloadIsTheModuleFramesAndDecodesLikeTheModule) {
    const auto packet = encode(block(0, 3));  // 480 samples
    ASSERT_EQ(packet.size(), 1u + 3 * kFrameBytes);
    EXPECT_EQ(packet[0], SONA_CODEC_GSM);
    EXPECT_TRUE(std::equal(packet.begin() + 1, packet.end(), direct_frames(3, 0).begin()));
    EXPECT_EQ(decode(packet), direct_decode(packet.data() + 1, 3));

    sonaEncStateSetCodec(enc, SONA_CODEC_GSM);
    auto partial = block(0, 3);
    // 400 samples hold two whole frames and 80 samples over; the remainder adds nothing, which
    // leaves 1 + 2 * 33 = 67 bytes.
    partial.resize(400);
    EXPECT_EQ(encode(partial).size(), 1u + 2 * kFrameBytes);
    EXPECT_EQ(decode(encode(block(0, 0))).size(), 0u);  // no whole frame: no packet
}

TEST_F(GsmPackets, QualityHintsSwitchTheReducedSearch) {
    struct Case {
        int hint;
        int32_t ltp_cut;
    };
    // High quality comes last, so it has to turn the reduced search off again after the other
    // hints turned it on.
    for (const Case c : {Case{SONA_HINT_QUALITY_MEDIUM, 1}, Case{SONA_HINT_QUALITY_LOW, 1},
                         Case{SONA_HINT_QUALITY_HIGH, 0}}) {
        sonaHint(c.hint, 0);
        // Setting the codec after the hint makes the encoder take up the new search and start
        // afresh, as the expected frames from a new encoder require.
        sonaEncStateSetCodec(enc, SONA_CODEC_GSM);
        const auto packet = encode(block(0, 4));
        ASSERT_EQ(packet.size(), 1u + 4 * kFrameBytes);
        EXPECT_TRUE(
            std::equal(packet.begin() + 1, packet.end(), direct_frames(4, c.ltp_cut).begin()))
            << "hint " << c.hint;
    }
    EXPECT_NE(direct_frames(4, 0), direct_frames(4, 1));  // the flag matters on this material
}

TEST_F(GsmPackets, SequenceGapResetsTheDecoderInPlace) {
    sona_state.use_sequence = 1;
    std::vector<std::vector<uint8_t>> packets;
    // One encoder codes all four blocks in a row, so packet 3 depends on history that the decoder
    // has not seen.
    for (int k = 0; k < 4; ++k) packets.push_back(encode(block(k, 1)));
    decode(packets[0]);
    decode(packets[1]);
    const auto after_gap = decode(packets[3]);  // packet 2 lost
    // The payload starts at byte 3 here, after the codec byte and two bytes of sequence number.
    // Equality with a fresh decoder shows that nothing from packets 0 and 1 remains.
    EXPECT_EQ(after_gap, direct_decode(packets[3].data() + 3, 1));
}

TEST_F(GsmPackets, RejectedFrameAddsNoSamples) {
    auto packet = encode(block(0, 3));
    ASSERT_EQ(packet.size(), 1u + 3 * kFrameBytes);
    // The copy is taken before the damage. Moving the third frame over the second then leaves the
    // two good frames side by side; the old third frame stays behind them unused.
    std::vector<uint8_t> kept(packet.begin() + 1, packet.end());
    packet[1 + kFrameBytes] = 0xC5;  // the middle frame loses its signature
    std::memmove(kept.data() + kFrameBytes, kept.data() + 2 * kFrameBytes, kFrameBytes);

    const auto out = decode(packet);
    ASSERT_EQ(out.size(), 2u * kFrameSamples);
    // The third frame decodes as if it followed the first directly, so a rejected frame must leave
    // the decoder's state alone.
    EXPECT_EQ(out, direct_decode(kept.data(), 2));
}

}  // namespace
