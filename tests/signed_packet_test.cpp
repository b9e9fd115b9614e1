/*
 * Checks packets under a key made from a pass phrase and a salt: the payload is encrypted, a
 * signed bit is set in the first byte and a 4-byte signature ends the packet. Packets are made
 * with the fixture's encoder, altered or cut, and given to its decoder, which must refuse them
 * without moving its own state. A mu-law packet of 160 samples takes 3 header bytes, 160 of
 * payload and 4 of signature, 167 in all.
 */
#include <array>

#include "packet_support.hpp"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

class SignedPackets : public sona::test::PacketTest {
protected:
    static constexpr std::array<uint8_t, 16> kSalt = {9, 8, 7, 6, 5, 4, 3, 2,
                                                      1, 0, 1, 2, 3, 4, 5, 6};
    sona::Key key{"a shared pass phrase", kSalt};
    // Cut to 160 samples, the block length that the sizes below are worked out from.
    std::vector<int16_t> speech = [] {
        auto v = sona::test::vowel(140, 0.05);
        v.resize(160);
        return v;
    }();
};

TEST_F(SignedPackets, RoundTripWithTheSameKey) {
    for (int codec : {SONA_CODEC_ULAW, SONA_CODEC_ADPCM}) {
        sonaEncStateSetCodec(enc, codec);
        const auto plain = encode(speech);
        // Setting the codec again restarts the encoder, so both packets hold the same block from
        // the same start. ADPCM carries state from block to block, and the decoded samples could
        // otherwise differ.
        sonaEncStateSetCodec(enc, codec);
        auto p = encode(speech, key.get());
        ASSERT_EQ(p.size(), plain.size() + 4);
        EXPECT_EQ(p[0], plain[0] | SONA_PACKET_SIGNED);
        // The payload starts at byte 3, after the codec byte and two bytes of sequence number.
        EXPECT_FALSE(std::equal(plain.begin() + 3, plain.end(), p.begin() + 3))
            << "payload encrypted";
        // The unkeyed packet gets a decoder of its own, so that neither decode builds on the state
        // the other left behind.
        SonaDecState *fresh = sonaNewDecState();
        std::vector<int16_t> a(400), b(400);
        // sonaPacketDecode takes a writable packet, and plain is const.
        auto copy = plain;
        const int na = sonaPacketDecode(copy.data(), static_cast<int>(copy.size()), a.data(), 400,
                                        nullptr, fresh);
        const int nb =
            sonaPacketDecode(p.data(), static_cast<int>(p.size()), b.data(), 400, key.get(), dec);
        sonaDeleteDecState(fresh);
        ASSERT_EQ(na, nb);
        EXPECT_EQ(a, b);
    }
}

TEST_F(SignedPackets, EverySingleByteChangeIsRejectedAndLeavesTheDecoderAlone) {
    sonaEncStateSetCodec(enc, SONA_CODEC_ADPCM);
    ASSERT_FALSE(decode(encode(speech, key.get()), key.get()).empty());  // last_sequence 0
    // Encoded and dropped, only to move the encoder past sequence 1.
    encode(speech, key.get());
    const auto good = encode(speech, key.get());  // sequence 2
    for (size_t i = 0; i < good.size(); ++i) {
        // The lowest bit, the highest bit and the whole byte, at each position from the codec byte
        // to the end of the signature.
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            auto bad = good;
            bad[i] ^= flip;
            EXPECT_TRUE(decode(bad, key.get()).empty()) << "byte " << i;
        }
    }
    // Nothing moved: sequence 1 is still ahead of the last accepted 0.
    sonaEncStateSetCodec(enc, SONA_CODEC_ADPCM);
    // The restarted encoder does not number this packet 1, so the number is written in by hand,
    // high byte first, and the packet signed again over all but its last 4 bytes. Had a refused
    // packet moved the decoder to sequence 2, this one would be late and dropped.
    auto one = encode(speech, key.get());
    one[1] = 0, one[2] = 1;
    ASSERT_TRUE(key.sign(one, static_cast<int>(one.size()) - 4));
    EXPECT_EQ(decode(one, key.get()).size(), 160u);
}

TEST_F(SignedPackets, WrongKeysUnsignedAndTruncatedPacketsAreRejected) {
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    const auto p = encode(speech, key.get());
    // The same pass phrase with another salt must give another key.
    const sona::Key other("a shared pass phrase", std::array<uint8_t, 16>{});
    EXPECT_TRUE(decode(p, other.get()).empty());
    const auto plain = encode(speech);
    EXPECT_TRUE(decode(plain, key.get()).empty());
    // Six bytes cannot hold the 3 header bytes and the 4-byte signature.
    EXPECT_TRUE(decode({p.begin(), p.begin() + 6}, key.get()).empty());
    EXPECT_TRUE(decode({p.begin(), p.end() - 1}, key.get()).empty());
    EXPECT_EQ(decode(p, key.get()).size(), 160u);
}

TEST_F(SignedPackets, RefusedForRoomTheDecoderCanRetry) {
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    auto p = encode(speech, key.get());
    std::vector<int16_t> out(160);
    // Both calls use the same buffer, so the refusal must also leave the packet encrypted and
    // signed as it was, or the second call would fail.
    EXPECT_EQ(
        sonaPacketDecode(p.data(), static_cast<int>(p.size()), out.data(), 159, key.get(), dec), 0);
    EXPECT_EQ(
        sonaPacketDecode(p.data(), static_cast<int>(p.size()), out.data(), 160, key.get(), dec),
        160);
}

TEST_F(SignedPackets, SilencePacketsAreSignedButNotEncrypted) {
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    sona_state.vox = 1;
    sona_state.silence = 1;
    const auto p = encode(std::vector<int16_t>(160, 0), key.get());
    // Codec byte, two bytes of sequence number, two of sample count and the 4-byte signature. The
    // count is readable without decrypting, high byte first.
    ASSERT_EQ(p.size(), 9u);
    EXPECT_EQ(p[0], 0xDF);
    EXPECT_EQ(p[3] * 256 + p[4], 160);
    EXPECT_TRUE(key.authenticate(p));
    // With silence off the decoder writes zeros; with it on it would fill in comfort noise.
    sona_state.silence = 0;
    EXPECT_EQ(decode(p, key.get()), std::vector<int16_t>(160, 0));
    EXPECT_TRUE(encode(std::vector<int16_t>(160, 0), key.get(), 8).empty());
}

TEST_F(SignedPackets, CapacityMustHoldTheSignature) {
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    // One byte too few for the signature, then an exact fit.
    EXPECT_TRUE(encode(speech, key.get(), 3 + 160 + 3).empty());
    EXPECT_EQ(encode(speech, key.get(), 3 + 160 + 4).size(), 167u);
}

}  // namespace
