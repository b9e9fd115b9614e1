/*
 * Checks the packet encoder and decoder byte by byte: one byte with the codec id in its low six
 * bits and flags 0x40 (sequence number) and 0x80 (signed), then an optional two-byte number, high
 * byte first, then the payload. The tests steer both sides through the global sona_state, set the
 * codec on the encoder alone and let the decoder take it from the packet. A refused call shows as
 * an empty vector. Numbers and codec choice carry over from one call to the next, so the order of
 * calls within a test matters.
 */
#include <algorithm>

#include "packet_support.hpp"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

using Packets = sona::test::PacketTest;

// Asks for 0.01 s, or 80 samples, more than needed, so that resize cuts the end off; a signal that
// came out short would be padded with zeros instead.
std::vector<int16_t> tone(int n) {
    auto v = sona::test::vowel(120, n / 8000.0 + 0.01);
    v.resize(n);
    return v;
}

TEST_F(Packets, MuLawPacketWithoutKeyOrSequenceIsHeaderAndPayload) {
    // Without the two number bytes the size is 1 + 160 = 161, and the first byte is the bare codec
    // id 5.
    sona_state.use_sequence = 0;
    ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_ULAW), 0);
    const auto in = tone(160);
    const auto p = encode(in);
    ASSERT_EQ(p.size(), 161u);
    EXPECT_EQ(p[0], 0x05);
    std::vector<uint8_t> raw(160);
    ulawEncode(in.data(), raw.data(), 160);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), p.begin() + 1));
    const auto out = decode(p);
    ASSERT_EQ(out.size(), 160u);
    EXPECT_GT(sona::test::snr_db(in, out), 30);
}

TEST_F(Packets, SequenceNumbersCountPacketsFromZero) {
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    const auto in = tone(40);
    for (int expected = 0; expected < 3; ++expected) {
        const auto p = encode(in);
        // 1 flag and codec byte + 2 number bytes + 40 samples of one byte each; 0x45 is 0x40 | 5.
        ASSERT_EQ(p.size(), 43u);
        EXPECT_EQ(p[0], 0x45);
        EXPECT_EQ(p[1] * 256 + p[2], expected);
    }
}

TEST_F(Packets, CapacityOneShortProducesNothingAndKeepsTheCounter) {
    sonaEncStateSetCodec(enc, SONA_CODEC_ADPCM);
    const auto in = tone(161);  // 3 + ceil(161 / 2) = 84 payload bytes
    // A refused encode must not use up a number: the packet after it still carries 0, where a
    // skipped number would look like a loss to the receiver.
    EXPECT_TRUE(encode(in, nullptr, 3 + 84 - 1).empty());
    const auto p = encode(in, nullptr, 3 + 84);
    ASSERT_EQ(p.size(), 87u);
    EXPECT_EQ(p[1] * 256 + p[2], 0);
    // Decoding needs room for 2 x 81 samples.
    EXPECT_TRUE(decode(p, nullptr, 161).empty());
    // Each code byte holds two samples, so the odd 161st sample comes back with a padding sample
    // after it.
    EXPECT_EQ(decode(p, nullptr, 162).size(), 162u);
}

TEST_F(Packets, AdpcmPacketsDecodeOnTheirOwn) {
    sonaEncStateSetCodec(enc, SONA_CODEC_ADPCM);
    const auto in = tone(480);
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < 3; ++i)
        packets.push_back(encode({in.begin() + 160 * i, in.begin() + 160 * (i + 1)}));
    // The payload starts with three bytes of state, a 16-bit sample and the step index, followed
    // by 160 / 2 = 80 code bytes. That state is what lets a packet decode without the ones before
    // it.
    ASSERT_EQ(packets[2].size(), 3u + 83u);
    // The third packet alone, on a fresh decoder, gives what the encoder reconstructed.
    const auto out = decode(packets[2]);
    ASSERT_EQ(out.size(), 160u);
    EXPECT_GT(sona::test::snr_db({in.begin() + 320, in.end()}, out), 20);
}

TEST_F(Packets, AdpcmOfNoSamplesIsAHeaderOnly) {
    sonaEncStateSetCodec(enc, SONA_CODEC_ADPCM);
    const auto p = encode({});
    // 3 header bytes and the 3 bytes of ADPCM state, with no codes after them.
    ASSERT_EQ(p.size(), 6u);
    EXPECT_TRUE(decode(p).empty());
}

TEST_F(Packets, AdpcmHeaderStepIndexIsClamped) {
    sona_state.use_sequence = 0;
    // 89 is the first index past the end; 128 and 255 would turn negative if read as signed bytes
    // and clamp to the wrong end.
    for (uint8_t index : {89, 127, 128, 255}) {
        std::vector<uint8_t> p = {SONA_CODEC_ADPCM, 0x10, 0x00, index, 0x77, 0x88};
        const auto out = decode(p);
        ASSERT_EQ(out.size(), 4u) << int(index);
        // Index 88 (step 32767) on codes 7, 7, 8, 8.
        std::vector<uint8_t> same = {SONA_CODEC_ADPCM, 0x10, 0x00, 88, 0x77, 0x88};
        EXPECT_EQ(out, decode(same)) << int(index);
    }
}

TEST_F(Packets, IdsWithoutACodecProduceAndDecodeNothing) {
    const auto in = tone(160);
    for (int id : {0, 12, 30, 32, 63, 200}) {
        // The setter takes an id without a codec and returns 0; the refusal comes at encoding. 200
        // does not even fit the six id bits, where it would be cut to 8.
        EXPECT_EQ(sonaEncStateSetCodec(enc, id), 0) << id;
        EXPECT_TRUE(encode(in).empty()) << id;
    }
    sona_state.vox = 1;
    sona_state.silence = 1;
    EXPECT_TRUE(encode(std::vector<int16_t>(160)).empty()) << "no silence packets without a codec";

    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    sona_state.vox = 0;
    auto p = encode(in);
    EXPECT_EQ(decode(p).size(), 160u);
    EXPECT_EQ(sonaDecStateGetCodec(dec), SONA_CODEC_ULAW);
    // Keeps the two flag bits and replaces only the id, so the packet differs from a good one in
    // its codec and number.
    p[0] = (p[0] & 0xC0) | 12;
    p[2] += 1;
    EXPECT_TRUE(decode(p).empty());
    // The decoder notes the id of the packet even though it got no audio from it.
    EXPECT_EQ(sonaDecStateGetCodec(dec), 12);
}

TEST_F(Packets, TinyCapacitiesAndLengthsAreRefused) {
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    const auto in = tone(1);
    EXPECT_TRUE(encode(in, nullptr, 2).empty());
    EXPECT_TRUE(encode(in, nullptr, 3).empty());  // 3 + 1 needed
    EXPECT_EQ(encode(in, nullptr, 4).size(), 4u);
    EXPECT_TRUE(encode(in, nullptr, -5).empty());
    EXPECT_TRUE(encode({}).empty()) << "mu-law of no samples is no packet";
    // Three bytes is the least length: {5, 5} could be read as a header and one sample, yet it is
    // refused.
    for (int length : {0, 1, 2}) {
        std::vector<uint8_t> p(length, SONA_CODEC_ULAW);
        EXPECT_TRUE(decode(p).empty());
    }
    sona_state.use_sequence = 0;
    // A buffer one sample short gets nothing rather than the first part of the audio.
    EXPECT_TRUE(decode({SONA_CODEC_ULAW, 1, 2}, nullptr, 1).empty());
    EXPECT_EQ(decode({SONA_CODEC_ULAW, 1, 2}, nullptr, 2).size(), 2u);
    EXPECT_TRUE(decode({SONA_CODEC_ULAW, 1, 2}, nullptr, -1).empty());
}

TEST_F(Packets, NullRecordsAreHarmless) {
    int16_t s[4] = {};
    uint8_t b[16] = {};
    EXPECT_EQ(sonaPacketEncode(b, 4, s, 16, nullptr, nullptr), 0);
    EXPECT_EQ(sonaPacketDecode(b, 16, s, 4, nullptr, nullptr), 0);
    // The encoder's setter reports a null record as -1, while the decoder's returns 0.
    EXPECT_EQ(sonaEncStateSetCodec(nullptr, SONA_CODEC_ULAW), -1);
    EXPECT_EQ(sonaSetDecoderCodec(SONA_CODEC_ULAW, nullptr), 0);
    sonaResetDecoderCodec(nullptr);
    sonaDeleteEncState(nullptr);
    sonaDeleteDecState(nullptr);
    sonaDeleteVOX(nullptr);
    sonaDeleteAGC(nullptr);
    sonaDeleteRate(nullptr);
    sonacryptDeleteKey(nullptr);
    sonacryptDeleteSalt(nullptr);
}

TEST_F(Packets, VoxSendsNothingOrSilencePacketsForSilentBlocks) {
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    sona_state.vox = 1;
    sona_state.vox_hangover = 0;
    // Level 3 rather than 0: quiet blocks count as silence, not just blocks of zeros.
    const std::vector<int16_t> quiet(160, 3);
    EXPECT_TRUE(encode(quiet).empty());
    sona_state.silence = 1;
    const auto p = encode(quiet);
    // 3 header bytes and a 16-bit sample count, high byte first; 0x5F is 0x40 | 31, the silence
    // id, and 160 is 0x00A0.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0], 0x5F);
    EXPECT_EQ(p[1] * 256 + p[2], 0) << "the packet before produced nothing";
    EXPECT_EQ(p[3] * 256 + p[4], 160);
    sona_state.use_sequence = 0;
    EXPECT_EQ(encode(quiet), (std::vector<uint8_t>{0x1F, 0x00, 0xA0}));
    EXPECT_EQ(encode(tone(160)).size(), 161u) << "voice passes";
    // A block too long for the 16-bit count gives no silence packet.
    EXPECT_TRUE(encode(std::vector<int16_t>(32768, 0)).empty());
    // 32767 is the longest block that fits; 32768 would be 0x8000, a count the decoder refuses as
    // negative.
    EXPECT_EQ(encode(std::vector<int16_t>(32767, 0)).size(), 3u);
}

TEST_F(Packets, SilencePacketsDecodeToZerosOrComfortNoiseOfTheDecoder) {
    sona_state.use_sequence = 0;
    const std::vector<uint8_t> silence = {0x1F, 0x00, 0xA0};
    EXPECT_EQ(decode(silence), std::vector<int16_t>(160, 0));
    sona_state.silence = 1;
    const auto a = decode(silence);
    SonaDecState *other = sonaNewDecState();
    std::vector<int16_t> b(160);
    std::vector<uint8_t> copy = silence;
    // The fixture's decoder has already turned one silence packet into zeros, so equal noise here
    // also shows that zeros do not advance the generator.
    ASSERT_EQ(sonaPacketDecode(copy.data(), 3, b.data(), 160, nullptr, other), 160);
    sonaDeleteDecState(other);
    ASSERT_EQ(a.size(), 160u);
    EXPECT_EQ(a, b) << "every decoder has its own generator, seeded alike";
    for (auto v : a) EXPECT_LE(std::abs(v), 304);
    EXPECT_GT(sona::test::rms(a), 50);
    // A host may store any amplitude; it is clamped where it is used.
    sona_state.noise_level = -100;
    // A negative level clamps to 0, which gives plain zeros.
    EXPECT_EQ(decode(silence), std::vector<int16_t>(160, 0));
    sona_state.noise_level = 1 << 30;
    for (auto v : decode(silence)) EXPECT_LE(std::abs(v), 32768);
    // Counts of 0 or below, or above the capacity, give nothing.
    EXPECT_TRUE(decode({0x1F, 0x80, 0x00}).empty());
    EXPECT_TRUE(decode({0x1F, 0x00, 0x00}).empty());
    EXPECT_TRUE(decode(silence, nullptr, 159).empty());
    EXPECT_TRUE(decode({0x1F, 0x00}).empty());
}

TEST_F(Packets, SilencePacketsDoNotSwitchTheCodec) {
    sona_state.use_sequence = 0;
    sonaEncStateSetCodec(enc, SONA_CODEC_ADPCM);
    decode(encode(tone(160)));
    decode({0x1F, 0x00, 0x10});
    // Unlike the unknown id 12 above, the silence id is not noted as the codec, so a pause leaves
    // the stream's codec in place.
    EXPECT_EQ(sonaDecStateGetCodec(dec), SONA_CODEC_ADPCM);
}

TEST_F(Packets, ShapeCheck) {
    struct Case {
        std::vector<uint8_t> packet;
        int voice;
    };
    // The shape depends on P, the payload length: the packet's length less 1, less 2 with flag
    // 0x40 and less 4 with flag 0x80. For GSM with both flags, 73 - 7 = 66 passes as two 33-byte
    // frames, and 65 does not.
    auto with = [](uint8_t first, int length) {
        std::vector<uint8_t> p(length, 0);
        p[0] = first;
        return p;
    };
    const Case cases[] = {
        {with(SONA_CODEC_ULAW, 2), 0},
        {with(SONA_CODEC_ULAW, 3), 1},
        {with(SONA_CODEC_LPC10, 8), 1},
        {with(SONA_CODEC_LPC10, 9), 0},
        {with(0x40 | SONA_CODEC_LPC10, 10), 1},
        {with(0xC0 | SONA_CODEC_GSM, 73), 1},
        {with(0xC0 | SONA_CODEC_GSM, 72), 0},
        {with(SONA_CODEC_LPC, 13), 1},
        {with(SONA_CODEC_CELP_3000, 18), 1},
        {with(SONA_CODEC_OPENLPC_1800, 15), 1},
        {with(0x80 | SONA_CODEC_LPC10, 4), 0},  // P = -1
        {with(0xC0 | SONA_CODEC_VBR_LPC10, 3), 1},
        {with(SONA_CODEC_SILENCE, 3), 1},
        {with(0xDF, 9), 1},
        {with(0xDF, 10), 0},
        {with(12, 8), 0},
        {with(0, 8), 0},
    };
    for (const auto &c : cases) {
        // A codec this build leaves out has no packets of any shape.
        const int id = c.packet[0] & SONA_PACKET_CODEC_MASK;
        // Silence packets belong to no codec, so they are expected to pass in every build.
        const int voice = id == SONA_CODEC_SILENCE || sonaCodecInfo(id, nullptr) ? c.voice : 0;
        EXPECT_EQ(sonaPacketIsVoice(c.packet.data(), static_cast<int>(c.packet.size())), voice)
            << int(c.packet[0]) << " length " << c.packet.size();
    }
}

TEST_F(Packets, SignedFlagWithoutKeyCountsTheTrailerAsPayload) {
    sona_state.use_sequence = 0;
    // With no key, all five bytes after the first are samples; taking off a 4-byte trailer would
    // leave one. The shape check differs here, as it subtracts the trailer by the flag alone.
    const auto out = decode({0x80 | SONA_CODEC_ULAW, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(out.size(), 5u);
}

}  // namespace
