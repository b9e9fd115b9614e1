// What every codec's packets do, whatever the codec: one table over the
// codecs this build carries, each described by sonaCodecInfo. What is
// particular to one codec (its frames against the module's own calls, its
// settings, variable frames) is in that codec's own packet test.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "packet_support.hpp"
#include "robustness_support.hpp"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

constexpr std::array<uint8_t, 16> kSalt = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};

class CodecPackets : public sona::test::PacketTest, public testing::WithParamInterface<int32_t> {
protected:
    const int32_t id = GetParam();
    SonaCodecInfo info{};
    // Whole frames for the frame codecs, 20 ms for the others.
    int32_t block_samples = 0;
    // A steady vowel, so that the frames past the LPC-10 encoder's delay
    // (five frames) are voiced and full length; at the codec's rate.
    std::vector<int16_t> speech = sona::test::at_codec_rate(sona::test::vowel(125, 1.2, 9000), id);

    void SetUp() override {
        sona_state.use_sequence = 0;
        ASSERT_EQ(sonaCodecInfo(id, &info), 1);
        block_samples = sona::test::block_length(id);
        ASSERT_EQ(sonaEncStateSetCodec(enc, id), info.samples_per_frame);
    }

    // `blocks` blocks from block `first` on.
    std::vector<int16_t> blocks(int first, int count) const {
        const auto at = speech.begin() + first * block_samples;
        return {at, at + count * block_samples};
    }

    // A fresh decoder's samples for a packet.
    static std::vector<int16_t> fresh_decode(const std::vector<uint8_t> &packet,
                                             const SonaKey *key = nullptr) {
        auto dec = sona::Decoder::make();
        std::vector<uint8_t> work = packet;
        std::vector<int16_t> out(8192);
        const int32_t n =
            sonaPacketDecode(work.data(), static_cast<int32_t>(work.size()), out.data(),
                             static_cast<int32_t>(out.size()), key, dec.get());
        out.resize(static_cast<size_t>(n));
        return out;
    }

    // Whether two decoders given the same packets give the same samples:
    // so for every codec but Codec 2, whose library draws its phases from a
    // generator the whole process shares.
    bool reproducible() const { return !sona::test::shares_a_process_wide_generator(id); }

    // Samples that stand for the same decoding: equal where decoding is
    // reproducible, else as many.
    void expect_same(const std::vector<int16_t> &got, const std::vector<int16_t> &want) const {
        if (reproducible())
            EXPECT_EQ(got, want);
        else
            EXPECT_EQ(got.size(), want.size());
    }

    // A fresh encoder's packet, with the room given.
    static std::vector<uint8_t> fresh_encode(int32_t codec, const std::vector<int16_t> &in,
                                             int32_t capacity = 4096) {
        SonaEncState *other = sonaNewEncState();
        sonaEncStateSetCodec(other, codec);
        std::vector<uint8_t> packet(4096);
        const int32_t n = sonaPacketEncode(packet.data(), static_cast<int32_t>(in.size()),
                                           in.data(), capacity, nullptr, other);
        sonaDeleteEncState(other);
        packet.resize(static_cast<size_t>(n));
        return packet;
    }
};

// Frame codecs code whole frames and drop what is left over; the others
// An Opus payload is one Opus packet coding the whole block, not frames
// back to back; its own tests cover its block rule.
bool frames_add_up(int32_t id) { return !sona::test::is_opus(id); }

// code every sample.
TEST_P(CodecPackets, BlockRuleAndPayloadLength) {
    if (!frames_add_up(id)) GTEST_SKIP() << "its payload is one packet of the whole block";
    std::vector<int16_t> in = blocks(0, 2);
    const auto whole = encode(in);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole[0], id);
    const size_t payload = whole.size() - 1;
    if (info.samples_per_frame == 0) {
        EXPECT_EQ(decode(whole).size(), in.size());
        return;
    }
    if (info.variable_frames)
        EXPECT_LE(payload, 2u * static_cast<size_t>(info.bytes_per_frame));
    else
        EXPECT_EQ(payload, 2u * static_cast<size_t>(info.bytes_per_frame));
    EXPECT_EQ(decode(whole).size(), in.size());

    ASSERT_EQ(sonaEncStateSetCodec(enc, id), info.samples_per_frame);
    in.resize(in.size() + static_cast<size_t>(block_samples) / 2);
    EXPECT_EQ(encode(in), whole) << "the part of a frame at the end is not coded";
    in.resize(static_cast<size_t>(block_samples) - 1);
    EXPECT_TRUE(encode(in).empty()) << "less than a frame makes no packet";
}

// One packet of four frames carries what four packets of one frame carry,
// and decodes to the same samples. (With sequence numbers: without one, a
// packet of one 1-byte variable-rate frame carries it in a longer form.)
TEST_P(CodecPackets, PacketsOfManyFramesCodeAsPacketsOfOne) {
    if (!frames_add_up(id)) GTEST_SKIP() << "its payload is one packet of the whole block";
    sona_state.use_sequence = 1;
    const auto together = encode(blocks(8, 4));
    ASSERT_EQ(sonaEncStateSetCodec(enc, id), info.samples_per_frame);
    std::vector<std::vector<uint8_t>> apart;
    for (int k = 0; k < 4; ++k) apart.push_back(encode(blocks(8 + k, 1)));

    if (info.samples_per_frame > 0) {  // the others lead each payload with a header
        std::vector<uint8_t> joined(together.begin(), together.begin() + 3);
        for (const auto &p : apart) joined.insert(joined.end(), p.begin() + 3, p.end());
        EXPECT_EQ(joined, together);
    }
    const auto want = fresh_decode(together);
    std::vector<int16_t> got;
    for (const auto &p : apart) {
        const auto part = decode(p);
        got.insert(got.end(), part.begin(), part.end());
    }
    ASSERT_EQ(want.size(), 4u * static_cast<size_t>(block_samples));
    expect_same(got, want);
}

// With a key and sequence numbers: 3 header bytes, the encrypted payload and
// 4 signature bytes, decoding to what the plain packet decodes to.
TEST_P(CodecPackets, SignedWithSequenceRoundTrips) {
    const auto plain = encode(blocks(2, 2));
    ASSERT_FALSE(plain.empty());
    sona_state.use_sequence = 1;
    ASSERT_EQ(sonaEncStateSetCodec(enc, id), info.samples_per_frame);
    sona::Key key("every codec", kSalt);
    const auto keyed = encode(blocks(2, 2), key.get());
    ASSERT_EQ(keyed.size(), plain.size() + 2 + 4);
    EXPECT_EQ(keyed[0], 0xC0 | id);
    expect_same(fresh_decode(keyed, key.get()), fresh_decode(plain));
    EXPECT_TRUE(fresh_decode(keyed).size() != fresh_decode(plain).size() ||
                fresh_decode(keyed) != fresh_decode(plain))
        << "without the key the payload is still encrypted";
}

// A lost packet resets the decoder's codec state, as sonaResetDecoderCodec
// does; a frame codec's next packet then decodes otherwise than it would
// have without the loss.
TEST_P(CodecPackets, SequenceGapResetsTheDecoder) {
    sona_state.use_sequence = 1;
    std::vector<std::vector<uint8_t>> packets;
    for (int k = 0; k < 4; ++k) packets.push_back(encode(blocks(2 * k, 2)));
    // Packet 3 as it would read without its sequence number.
    std::vector<uint8_t> unnumbered(packets[3].begin() + 2, packets[3].end());
    unnumbered[0] = static_cast<uint8_t>(id);

    const auto after = [&](bool reset, const std::vector<uint8_t> &last) {
        auto other = sona::Decoder::make();
        std::vector<int16_t> out(8192);
        for (int k = 0; k < 2; ++k) {
            std::vector<uint8_t> work = packets[static_cast<size_t>(k)];
            sonaPacketDecode(work.data(), static_cast<int32_t>(work.size()), out.data(), 8192,
                             nullptr, other.get());
        }
        if (reset) sonaResetDecoderCodec(other.get());
        std::vector<uint8_t> work = last;
        out.resize(
            static_cast<size_t>(sonaPacketDecode(work.data(), static_cast<int32_t>(work.size()),
                                                 out.data(), 8192, nullptr, other.get())));
        return out;
    };
    const auto lost = after(false, packets[3]);  // packet 2 lost
    ASSERT_EQ(lost.size(), 2u * static_cast<size_t>(block_samples));
    expect_same(lost, after(true, unnumbered));
    if (info.samples_per_frame > 0 && reproducible()) {
        EXPECT_NE(lost, after(false, unnumbered));
    }
}

// A decoder follows the codec of each packet: coming from another codec it
// decodes as a fresh decoder would.
TEST_P(CodecPackets, DecoderFollowsTheCodecOfEachPacket) {
    const auto packet = encode(blocks(0, 2));
    const int32_t other = id == SONA_CODEC_ULAW ? SONA_CODEC_ADPCM : SONA_CODEC_ULAW;
    ASSERT_EQ(sonaEncStateSetCodec(enc, other), 0);
    const auto before = encode(blocks(0, 1));
    EXPECT_FALSE(decode(before).empty());
    EXPECT_EQ(sonaDecStateGetCodec(dec), other);
    expect_same(decode(packet), fresh_decode(packet));
    EXPECT_EQ(sonaDecStateGetCodec(dec), id);
}

// A decoder keeps the state it made for a codec when it moves to another;
// coming back, it decodes as a fresh decoder would, and so does it on the
// other codec's second turn.
TEST_P(CodecPackets, DecoderComingBackToACodecDecodesAsAFreshOne) {
    const auto first = encode(blocks(0, 2));
    const auto again = encode(blocks(2, 2));
    const int32_t other = id == SONA_CODEC_GSM ? SONA_CODEC_LPC : SONA_CODEC_GSM;
    ASSERT_EQ(sonaEncStateSetCodec(enc, other), 160);
    const auto between = encode(blocks(0, 1));
    const auto between_again = encode(blocks(1, 1));
    for (const auto *p : {&first, &between, &again, &between_again}) ASSERT_FALSE(p->empty());
    EXPECT_FALSE(decode(first).empty());
    EXPECT_FALSE(decode(between).empty());
    expect_same(decode(again), fresh_decode(again));
    expect_same(decode(between_again), fresh_decode(between_again));
}

// Room is checked before anything is written: one byte or one sample short
// gives nothing, and leaves the counter and the decoder as they were.
TEST_P(CodecPackets, RoomOneShortGivesNothing) {
    sona_state.use_sequence = 1;
    const auto in = blocks(0, 2);
    // The variable-rate encoder reserves whole frames.
    const int32_t reserved = info.variable_frames ? 1 + 2 + 2 * info.bytes_per_frame : -1;
    const auto packet = fresh_encode(id, in);
    const int32_t room = reserved > 0 ? reserved : static_cast<int32_t>(packet.size());
    EXPECT_TRUE(encode(in, nullptr, room - 1).empty());
    EXPECT_EQ(encode(in, nullptr, room), packet) << "the counter did not move";

    const int32_t samples = static_cast<int32_t>(in.size());
    EXPECT_TRUE(decode(packet, nullptr, samples - 1).empty());
    EXPECT_EQ(decode(packet, nullptr, samples).size(), in.size());
}

// The shape check knows the codec: fixed frames make whole-frame payloads.
TEST_P(CodecPackets, ShapeCheck) {
    const auto packet = encode(blocks(8, 6));
    EXPECT_EQ(sonaPacketIsVoice(packet.data(), static_cast<int32_t>(packet.size())), 1);
    const int32_t fixed_frames = info.samples_per_frame > 0 && !info.variable_frames;
    EXPECT_EQ(sonaPacketIsVoice(packet.data(), static_cast<int32_t>(packet.size()) - 1),
              fixed_frames ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecPackets, testing::ValuesIn(sona::test::codecs_with_packets()),
                         [](const testing::TestParamInfo<int32_t> &p) {
                             return sona::test::codec_test_name(p.param);
                         });

}  // namespace
