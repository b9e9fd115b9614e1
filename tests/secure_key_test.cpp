// Secure keys, tags, and the sealing, opening and replay window beneath
// the packet layer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "crypt/key.hpp"
#include "crypt/secure_packet.hpp"
#include "packet/protect.hpp"
#include "sona.hpp"

namespace {

using namespace sona::crypt;
using sona::packet::kSecureHeaderBytes;
using sona::packet::kSecureTagBytes;
using Bytes = std::vector<uint8_t>;

// Checks how secure keys are made and kept apart from classic ones, then how packets sealed under
// them are opened and tracked. The SecureLink fixture joins a sender, which numbers its packets,
// to a receiver, which remembers the counters it has seen from each sender. A packet is parsed,
// checked against the window, opened with the key and only then marked as seen. Checking alone
// changes nothing in the results that follow, so tests can ask about a packet without using it up.
constexpr std::array<uint8_t, 16> kSalt = {7, 1, 7, 2, 7, 3, 7, 4, 7, 5, 7, 6, 7, 7, 7, 8};
constexpr std::array<uint8_t, 32> kBytes = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                            12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                            23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Lets KeyPtr release keys through the library. unique_ptr does not call it for a null pointer, so
// a refused key needs no special care.
struct KeyDeleter {
    void operator()(SonaKey *k) const { sonacryptDeleteKey(k); }
};
using KeyPtr = std::unique_ptr<SonaKey, KeyDeleter>;

TEST(SecureKey, RefusesMissingOrEmptyInput) {
    EXPECT_EQ(sonacryptNewSecureKey(nullptr, kSalt.data()), nullptr);
    EXPECT_EQ(sonacryptNewSecureKey("", kSalt.data()), nullptr);
    EXPECT_EQ(sonacryptNewSecureKey("phrase", nullptr), nullptr);
    EXPECT_EQ(sonacryptNewSecureKeyFromBytes(nullptr), nullptr);
}

TEST(SecureKey, SamePassPhraseAndSaltGiveTheSameKeyOtherSaltsAnother) {
    // One flipped bit, 7 to 6 in the first byte, must be enough to give another key; the pass
    // phrase of d likewise differs in one letter.
    auto other = kSalt;
    other[0] ^= 1;
    const KeyPtr a(sonacryptNewSecureKey("phrase", kSalt.data())),
        b(sonacryptNewSecureKey("phrase", kSalt.data())),
        c(sonacryptNewSecureKey("phrase", other.data())),
        d(sonacryptNewSecureKey("phrasf", kSalt.data()));
    ASSERT_TRUE(a && b && c && d);
    EXPECT_TRUE(is_secure(*a));
    EXPECT_EQ(sonacryptKeyIsSecure(a.get()), 1);
    // The same phrase and salt through the ordinary constructor give a classic key, so being
    // secure depends on how a key is made and not on its input.
    EXPECT_FALSE(sona::Key("phrase", kSalt).is_secure());
    EXPECT_EQ(sonacryptKeyIsSecure(nullptr), 0);
    // The derived subkeys are compared directly, since the key object offers them as plain 32-byte
    // fields.
    EXPECT_EQ(0, std::memcmp(a->packet_key, b->packet_key, 32));
    EXPECT_NE(0, std::memcmp(a->packet_key, c->packet_key, 32));
    EXPECT_NE(0, std::memcmp(a->packet_key, d->packet_key, 32));
    // The packet and tag subkeys differ from each other and from the bytes given.
    const KeyPtr e(sonacryptNewSecureKeyFromBytes(kBytes.data()));
    ASSERT_TRUE(e);
    EXPECT_NE(0, std::memcmp(e->packet_key, e->tag_key, 32));
    EXPECT_NE(0, std::memcmp(e->packet_key, kBytes.data(), 32));
}

TEST(SecureKey, ClassicOperationsRefuseASecureKey) {
    const auto key = sona::Key::secure(kBytes);
    ASSERT_TRUE(key);
    // The output starts as 0x77 so that the zeros expected below must have been written by the
    // refusal, and neither old content nor plain text is left behind.
    Bytes plain(20, 0x55), out(20, 0x77);
    key.encrypt_packet(plain, out);
    EXPECT_EQ(out, Bytes(20, 0));
    Bytes stream = plain;
    // Input and output are the same buffer here, so a refusal has to clear the plain text itself.
    sonacryptEncryptStream(stream.data(), stream.data(), 20, const_cast<SonaKey *>(key.get()));
    EXPECT_EQ(stream, Bytes(20, 0));
    Bytes packet = {0xC5, 0, 1, 9, 9, 9, 0xEE, 0xEE, 0xEE, 0xEE};
    // sign() over the first six bytes reports success even with a secure key; the refusal shows in
    // authenticate(), which does not accept the result.
    ASSERT_TRUE(key.sign(packet, 6));
    EXPECT_FALSE(key.authenticate(packet));
}

TEST(SecureKey, TagsNeedTheKeyAndTheSameBytes) {
    const KeyPtr key(sonacryptNewSecureKeyFromBytes(kBytes.data()));
    auto other_bytes = kBytes;
    // Changes one bit of the last byte, so a tag must depend on the key material to its very end.
    other_bytes[31] ^= 0x80;
    const KeyPtr other(sonacryptNewSecureKeyFromBytes(other_bytes.data()));
    const sona::Key classic("phrase", kSalt);
    const Bytes header = {'S', 'O', 'N', 'A', 2, 1, 0, 0, 0x1F, 0x40};
    uint8_t tag[SONA_TAG_BYTES], classic_tag[SONA_TAG_BYTES];
    ASSERT_EQ(sonacryptTagBytes(header.data(), 10, key.get(), tag), 1);
    ASSERT_EQ(sonacryptTagBytes(header.data(), 10, classic.get(), classic_tag), 1);
    EXPECT_EQ(sonacryptCheckTag(header.data(), 10, key.get(), tag), 1);
    EXPECT_EQ(sonacryptCheckTag(header.data(), 10, classic.get(), classic_tag), 1);
    EXPECT_EQ(sonacryptCheckTag(header.data(), 10, other.get(), tag), 0);
    // Classic keys make tags too, but a tag made with the secure key does not pass under the
    // classic one.
    EXPECT_EQ(sonacryptCheckTag(header.data(), 10, classic.get(), tag), 0);
    // The length is part of what is tagged: the first nine of the same ten bytes do not match.
    EXPECT_EQ(sonacryptCheckTag(header.data(), 9, key.get(), tag), 0);
    for (size_t bit = 0; bit < 8 * header.size(); ++bit) {
        Bytes changed = header;
        changed[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_EQ(sonacryptCheckTag(changed.data(), 10, key.get(), tag), 0) << bit;
    }
    // An empty message may be tagged, even through a null pointer. This overwrites tag, so it has
    // to stay after the checks that use the header's tag.
    EXPECT_EQ(sonacryptTagBytes(nullptr, 0, key.get(), tag), 1);
    EXPECT_EQ(sonacryptTagBytes(header.data(), -1, key.get(), tag), 0);
    EXPECT_EQ(sonacryptTagBytes(header.data(), 10, nullptr, tag), 0);
    EXPECT_EQ(sonacryptCheckTag(header.data(), 10, key.get(), nullptr), 0);
}

// A sender and a receiver exchanging sealed packets of a fixed payload.
class SecureLink : public ::testing::Test {
protected:
    KeyPtr key{sonacryptNewSecureKeyFromBytes(kBytes.data())};
    SecureSender sender;
    SecureReceiver receiver;
    // make() and open_packet() use the key without checking it, so a missing key must stop the
    // test here.
    void SetUp() override { ASSERT_TRUE(key); }
    Bytes make(SecureSender &s, int payload = 12) {
        Bytes p(kSecureHeaderBytes + payload + kSecureTagBytes);
        // The header comes first because it takes the sender's current counter and id, which
        // sealing then works with. The payload is filled in before seal(), which encrypts it in
        // place and uses the room left for the tag.
        EXPECT_TRUE(sona::packet::write_secure_header(p.data(), SONA_CODEC_ULAW, s));
        for (int i = 0; i < payload; ++i) p[kSecureHeaderBytes + i] = static_cast<uint8_t>(i);
        EXPECT_TRUE(seal(s, *key, p.data(), kSecureHeaderBytes, payload));
        return p;
    }
    // Parses and checks against the window: a SONA_ERROR_ code.
    int32_t check(const Bytes &p, SecureHeader &h) {
        sona::packet::View v;
        if (!sona::packet::parse(p.data(), static_cast<int32_t>(p.size()),
                                 sona::packet::Protection::secure, v))
            return SONA_ERROR_MALFORMED;
        // Fills h for a later mark() or follow(). The key plays no part here, so the answer says
        // nothing about whether the packet is genuine.
        return check_window(receiver, sona::packet::sender_of(p.data()), v.counter, h);
    }
    bool open_packet(Bytes &p) {
        sona::packet::View v;
        // Opening decrypts inside p, so callers that still need the sealed bytes must pass a copy.
        return sona::packet::parse(p.data(), static_cast<int32_t>(p.size()),
                                   sona::packet::Protection::secure, v) &&
               sona::packet::open(p.data(), v, key.get(), receiver);
    }
    // Checks, opens and marks; false when refused at any step.
    bool take(Bytes p) {
        // The packet is taken by value, which keeps the caller's sealed copy for replaying later.
        // mark() comes last so that a packet that fails to open does not move the window or count
        // as seen.
        SecureHeader h;
        if (check(p, h) != SONA_ERROR_NONE || !open_packet(p)) return false;
        mark(receiver, h);
        return true;
    }
    // The counters follow() finds skipped before the packet.
    int64_t followed(const Bytes &p) {
        SecureHeader h;
        EXPECT_EQ(check(p, h), SONA_ERROR_NONE);
        // The packet is marked without being opened, as only the counters matter here, and
        // follow() is asked after the mark.
        mark(receiver, h);
        return follow(receiver, h);
    }
};

TEST_F(SecureLink, FailedOpenLeavesTheBytesAsTheyCame) {
    const Bytes good = make(sender);
    // Starts after the header, so each payload byte and each tag byte is damaged in turn.
    for (size_t i = kSecureHeaderBytes; i < good.size(); ++i) {
        Bytes bad = good;
        bad[i] ^= 0x10;
        const Bytes before = bad;
        EXPECT_FALSE(open_packet(bad)) << i;
        EXPECT_EQ(bad, before) << i;
    }
    Bytes copy = good;
    EXPECT_TRUE(open_packet(copy));
    EXPECT_EQ(copy[kSecureHeaderBytes + 5], 5);
}

TEST_F(SecureLink, EachPacketOnceWithinTheWindowNoneOlder) {
    std::vector<Bytes> p;
    // Makes kReplayWindow + 2 packets, just enough to push the first two out of the window at the
    // end.
    for (uint32_t i = 0; i <= kReplayWindow + 1; ++i) p.push_back(make(sender));
    EXPECT_TRUE(take(p[0]));
    EXPECT_TRUE(take(p[2]));
    SecureHeader h;
    EXPECT_EQ(check(p[2], h), SONA_ERROR_REPLAYED);
    EXPECT_TRUE(take(p[1]));  // reordered: within the window, once
    EXPECT_EQ(check(p[1], h), SONA_ERROR_REPLAYED);
    EXPECT_EQ(check(p[0], h), SONA_ERROR_REPLAYED);
    EXPECT_TRUE(take(p[kReplayWindow]));
    EXPECT_TRUE(take(p[3]));  // the oldest the window still holds
    EXPECT_TRUE(take(p[kReplayWindow + 1]));
    // p[4] was skipped but is still inside the window, so it remains acceptable; check() does not
    // record it.
    EXPECT_EQ(check(p[4], h), SONA_ERROR_NONE);
    EXPECT_EQ(check(p[1], h), SONA_ERROR_LATE);  // out of the window: replay or not, refused
    EXPECT_EQ(check(p[0], h), SONA_ERROR_LATE);
    // With the newest packet at kReplayWindow + 1, p[2] is kReplayWindow - 1 behind and still
    // remembered, while p[1] is kReplayWindow behind and gone.
    EXPECT_EQ(check(p[2], h), SONA_ERROR_REPLAYED);
}

TEST_F(SecureLink, FollowingCountsTheCountersSkippedWithinASender) {
    SecureSender other;
    const Bytes a0 = make(sender), a1 = make(sender), b0 = make(other);
    // The result is dropped, but the sender's counter moves on, which leaves the gap that a3
    // reports as 1.
    make(sender);  // lost
    const Bytes a3 = make(sender), a4 = make(sender), a5 = make(sender);
    EXPECT_EQ(followed(a0), 0);  // the first packet
    EXPECT_EQ(followed(a1), 0);
    EXPECT_EQ(followed(a3), 1);
    EXPECT_EQ(followed(b0), 0);  // another sender: its sound carries on
    // a4 has not arrived, yet the answer is 0: the packet followed before this one was b0, and
    // gaps are not counted across a change of sender.
    EXPECT_EQ(followed(a5), 0);
    EXPECT_EQ(followed(a4), -1);  // reordered
}

TEST_F(SecureLink, AFullSenderTableRefusesNewSendersAndKeepsTheOld) {
    std::vector<Bytes> firsts;
    for (int i = 0; i < kSendersPerDecoder; ++i) {
        // A new sender in each round takes up one more place in the receiver's table until it is
        // full.
        SecureSender s;
        firsts.push_back(make(s));
        ASSERT_TRUE(take(firsts.back()));
    }
    SecureSender late;
    SecureHeader h;
    // The refusal comes from the window check, before any attempt to open the packet.
    EXPECT_EQ(check(make(late), h), SONA_ERROR_TOO_MANY_SENDERS);
    for (const Bytes &p : firsts) EXPECT_FALSE(take(p));  // still remembered
}

TEST_F(SecureLink, ACounterAtItsEndMovesToANewSenderId) {
    const SenderId id = {1, 2, 3, 4, 5, 6};
    // Puts the sender on its last counter, so the first packet uses UINT32_MAX and the second has
    // to roll over.
    set_sender(sender, id, UINT32_MAX);
    const Bytes last = make(sender), next = make(sender);
    // In the header, bytes 1 to 4 hold the counter and bytes 5 to 10 the sender id.
    EXPECT_TRUE(std::equal(id.begin(), id.end(), last.begin() + 5));
    EXPECT_FALSE(std::equal(id.begin(), id.end(), next.begin() + 5));
    EXPECT_EQ(next[1] | next[2] | next[3] | next[4], 0);  // counter 0 of the new id
    EXPECT_TRUE(take(last));
    // Counter 0 under the old id would lie far behind the window; under the new id it starts a
    // sender of its own and is accepted.
    EXPECT_TRUE(take(next));
}

}  // namespace
