// The same packets through decoding, the shape check and the playout
// buffer, which must agree on every one: every codec of the build, without
// a key, with a classic and with a secure key, with and without sequence
// numbers, voice and silence packets, as made and damaged.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "robustness_support.hpp"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

using sona::test::block_length;
using sona::test::codecs_with_packets;

enum class KeyKind { none, classic, secure };

const SonaKey *key_of(KeyKind kind) {
    static const sona::Key classic("agreement");
    static const sona::Key secure = sona::Key::secure(std::array<uint8_t, 32>{9, 8, 7});
    if (kind == KeyKind::none) return nullptr;
    return (kind == KeyKind::classic ? classic : secure).get();
}

struct Case {
    int codec;
    KeyKind kind;
    bool sequence;
    bool silence;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (int codec : codecs_with_packets())
        for (KeyKind kind : {KeyKind::none, KeyKind::classic, KeyKind::secure})
            for (bool sequence : {false, true})
                for (bool silence : {false, true}) all.push_back({codec, kind, sequence, silence});
    return all;
}

// One packet of the case: the tenth block of speech (a fresh encoder's
// first variable-rate LPC-10 frames are one byte), or with voice
// activation a quiet block that becomes a silence packet.
std::vector<uint8_t> make_packet(const Case &c) {
    SonaEncState *enc = sonaNewEncState();
    const int block = block_length(c.codec);
    sonaEncStateSetCodec(enc, c.codec);
    sonaEncStateHint(enc, SONA_HINT_SEQUENCE, c.sequence);
    sonaEncStateHint(enc, SONA_HINT_VOX, c.silence);
    sonaEncStateHint(enc, SONA_HINT_SILENCE, c.silence);
    const std::vector<int16_t> in =
        c.silence ? std::vector<int16_t>(10 * static_cast<size_t>(block))
                  : sona::test::at_codec_rate(sona::test::speech_like(1.0), c.codec);
    std::vector<uint8_t> packet(SONA_MAX_PACKET_BYTES * 4);
    int n = 0;
    for (int at = 0; at < 10 * block; at += block)
        n = sonaPacketEncode(packet.data(), block, in.data() + at, static_cast<int>(packet.size()),
                             key_of(c.kind), enc);
    packet.resize(static_cast<size_t>(std::max(n, 0)));
    sonaDeleteEncState(enc);
    return packet;
}

int decoded_samples(std::vector<uint8_t> packet, const SonaKey *key) {
    SonaDecState *dec = sonaNewDecState();
    std::vector<int16_t> out(8192);
    const int n = sonaPacketDecode(packet.data(), static_cast<int>(packet.size()), out.data(),
                                   static_cast<int>(out.size()), key, dec);
    sonaDeleteDecState(dec);
    return n;
}

bool playout_takes(const std::vector<uint8_t> &packet, const SonaKey *key) {
    SonaDecState *dec = sonaNewDecState();
    SonaPlayout *pb = sonaNewPlayout(dec, key);
    const bool taken = sonaPlayoutPut(pb, packet.data(), static_cast<int>(packet.size()), 0) == 1;
    sonaDeletePlayout(pb);
    sonaDeleteDecState(dec);
    return taken;
}

std::string name_of(const Case &c) {
    static const char *kinds[] = {"no key", "classic key", "secure key"};
    return sona::test::codec_test_name(c.codec) + ", " + kinds[static_cast<int>(c.kind)] +
           (c.sequence ? ", sequence" : "") + (c.silence ? ", silence" : "");
}

TEST(PacketAgreement, DecodingTheShapeCheckAndThePlayoutAgreeOnEveryPacket) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(name_of(c));
        const SonaKey *key = key_of(c.kind);
        const std::vector<uint8_t> packet = make_packet(c);
        ASSERT_FALSE(packet.empty());
        // Under a secure key every packet has a sequence number.
        const int overhead = sonaPacketOverhead(key, c.sequence);
        if (c.silence) {
            EXPECT_EQ(static_cast<int>(packet.size()), overhead + 2);
        }
        SonaCodecInfo info{};
        ASSERT_TRUE(sonaCodecInfo(c.codec, &info));
        if (!c.silence && info.bytes_per_frame > 0 && !info.variable_frames) {
            EXPECT_EQ((static_cast<int>(packet.size()) - overhead) % info.bytes_per_frame, 0);
        }

        EXPECT_EQ(sonaPacketIsVoice(packet.data(), static_cast<int>(packet.size())), 1);
        EXPECT_GT(decoded_samples(packet, key), 0);
        EXPECT_TRUE(playout_takes(packet, key));

        // Damaged, one byte short or with its last byte changed: a key
        // refuses it everywhere. (Without a key only decoding can tell.)
        if (!key) continue;
        std::vector<uint8_t> shorter(packet.begin(), packet.end() - 1), changed = packet;
        changed.back() ^= 0x01;
        for (const auto &bad : {shorter, changed}) {
            EXPECT_EQ(decoded_samples(bad, key), 0);
            EXPECT_FALSE(playout_takes(bad, key));
        }
    }
}

TEST(PacketAgreement, OverheadOfEachKindOfKey) {
    EXPECT_EQ(sonaPacketOverhead(nullptr, 0), 1);
    EXPECT_EQ(sonaPacketOverhead(nullptr, 1), 3);
    EXPECT_EQ(sonaPacketOverhead(key_of(KeyKind::classic), 0), 5);
    EXPECT_EQ(sonaPacketOverhead(key_of(KeyKind::classic), 1), 7);
    EXPECT_EQ(sonaPacketOverhead(key_of(KeyKind::secure), 0), 3 + SONA_SECURE_OVERHEAD);
    EXPECT_EQ(sonaPacketOverhead(key_of(KeyKind::secure), 1), 3 + SONA_SECURE_OVERHEAD);
}

}  // namespace
