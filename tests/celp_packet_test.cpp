// CELP packets through the packet layer, at the three frame lengths.
#include <vector>

#include "packet_support.hpp"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

// The frame is 17 bytes at all three lengths, so byte offsets are k * 17 in any mode while sample
// offsets depend on the length.
constexpr int kFrameBytes = 17;

struct Mode {
    int id;
    int length;
};
constexpr Mode kModes[] = {
    {SONA_CODEC_CELP_4500, 240}, {SONA_CODEC_CELP_3000, 360}, {SONA_CODEC_CELP_2300, 480}};

class CelpPackets : public sona::test::PacketTest {
protected:
    std::vector<int16_t> speech = sona::test::speech_like(1.0);

    // sona_state is shared with the packet layer. With sequence numbers off, the header is the
    // single codec byte that the size checks below count; the test that needs numbers turns them
    // on itself.
    void SetUp() override { sona_state.use_sequence = 0; }

    // The position counts frames, not samples: block(240, 3, 1) gives samples 720 to 959. Nothing
    // checks the range; the furthest sample the tests ask for is 1440, three frames of 480 or four
    // of 360.
    std::vector<int16_t> block(int length, int frame, int frames) const {
        return {speech.begin() + frame * length, speech.begin() + (frame + frames) * length};
    }

    // Frames of a module-level encoder, with the options of each frame.
    std::vector<uint8_t> direct_frames(int length,
                                       const std::vector<std::pair<int, int>> &options) const {
        // One state codes the whole run, and frame k is read at k * length from the start of
        // speech. A caller that cares about a later frame must therefore list the options of all
        // the frames before it.
        CelpEncoderState *st = create_celp_encoder_state();
        init_celp_encoder_state(st, length);
        std::vector<uint8_t> out(options.size() * kFrameBytes);
        for (size_t k = 0; k < options.size(); ++k) {
            celp_set_encoder_option(st, SONA_CELP_OPTION_SEARCH_SIZE, options[k].first);
            celp_set_encoder_option(st, SONA_CELP_OPTION_FAST, options[k].second);
            celp_encode(speech.data() + k * length, out.data() + k * kFrameBytes, st);
        }
        destroy_celp_encoder_state(st);
        return out;
    }

    // A module-level decoder over frames; a reset re-initialises it before frame reset_at.
    static std::vector<int16_t> direct_decode(int length, const std::vector<uint8_t> &frames,
                                              size_t reset_at = SIZE_MAX) {
        CelpDecoderState *st = create_celp_decoder_state();
        init_celp_decoder_state(st, length);
        // The division comes first, to count whole frames: 34 bytes at length 480 give 34 / 17 *
        // 480 = 960 samples.
        std::vector<int16_t> out(frames.size() / kFrameBytes * length);
        for (size_t k = 0; k < frames.size() / kFrameBytes; ++k) {
            // The default reset_at, SIZE_MAX, matches no frame index, so the decoder then runs
            // through without a reset.
            if (k == reset_at) init_celp_decoder_state(st, length);
            celp_decode(frames.data() + k * kFrameBytes, out.data() + k * length, st);
        }
        destroy_celp_decoder_state(st);
        return out;
    }
};

TEST_F(CelpPackets, EveryModeCodesWholeFramesEndToEnd) {
    for (const Mode &m : kModes) {
        ASSERT_EQ(sonaEncStateSetCodec(enc, m.id), m.length);
        // Two whole frames; the samples of an incomplete third are ignored.
        std::vector<int16_t> in = block(m.length, 0, 3);
        // At length 240 this leaves 600 samples, yet the packet must hold 1 + 34 bytes.
        in.resize(2 * m.length + m.length / 2);
        const std::vector<uint8_t> packet = encode(in);
        ASSERT_EQ(packet.size(), 1u + 2 * kFrameBytes);
        EXPECT_EQ(packet[0], m.id);
        // No hint is given in this test, so the packet layer must have used search size 256 with
        // the fast flag off, the same pair as the high quality hint below.
        const std::vector<uint8_t> want = direct_frames(m.length, {{256, 0}, {256, 0}});
        EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 1, packet.end()), want);

        const std::vector<int16_t> out = decode(packet);
        EXPECT_EQ(sonaDecStateGetCodec(dec), m.id);
        EXPECT_EQ(out, direct_decode(m.length, want));
    }
}

TEST_F(CelpPackets, QualityHintsReachTheEncoderBeforeEveryPacket) {
    ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_CELP_4500), 240);
    const int hints[] = {SONA_HINT_QUALITY_LOW, SONA_HINT_QUALITY_HIGH, SONA_HINT_QUALITY_MEDIUM};
    std::vector<uint8_t> payload;
    for (int k = 0; k < 3; ++k) {
        sonaHint(hints[k], 0);
        const std::vector<uint8_t> packet = encode(block(240, k, 1));
        ASSERT_EQ(packet.size(), 1u + kFrameBytes);
        payload.insert(payload.end(), packet.begin() + 1, packet.end());
    }
    // The pairs follow the order of the hints: low is {32, 1}, high {256, 0} and medium {128, 1}.
    EXPECT_EQ(payload, direct_frames(240, {{32, 1}, {256, 0}, {128, 1}}));

    // Settings written directly are clamped by the encoder.
    sona_state.celp_search_size = 1000;
    sona_state.celp_fast = 5;
    std::vector<uint8_t> more = payload;
    const std::vector<uint8_t> packet = encode(block(240, 3, 1));
    more.insert(more.end(), packet.begin() + 1, packet.end());
    // The values 1000 and 5 must act as 256 and 1, the last pair. The first three frames are coded
    // again so that the reference encoder reaches the fourth with the same past.
    EXPECT_EQ(more, direct_frames(240, {{32, 1}, {256, 0}, {128, 1}, {256, 1}}));
}

TEST_F(CelpPackets, SequenceGapResetsTheDecoderToItsFrameLength) {
    sona_state.use_sequence = 1;
    ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_CELP_3000), 360);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> frames;
    for (int k = 0; k < 4; ++k) {
        packets.push_back(encode(block(360, k, 1)));
        // A numbered packet has a header of three bytes, not one, before the CELP frame.
        frames.insert(frames.end(), packets.back().begin() + 3, packets.back().end());
    }
    std::vector<int16_t> out;
    for (int k : {0, 1, 3}) {  // packet 2 is lost
        const std::vector<int16_t> got = decode(packets[k]);
        ASSERT_EQ(got.size(), 360u);
        out.insert(out.end(), got.begin(), got.end());
    }
    std::vector<uint8_t> received(frames.begin(), frames.begin() + 2 * kFrameBytes);
    received.insert(received.end(), frames.begin() + 3 * kFrameBytes, frames.end());
    // The reset index counts received frames: packet 3 is the third to arrive, so the decoder
    // starts anew before index 2.
    EXPECT_EQ(out, direct_decode(360, received, 2));
}

}  // namespace
