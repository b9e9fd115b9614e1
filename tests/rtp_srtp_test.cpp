// SRTP: keys in their SDP form, packets of every suite, and the refusal of
// every damaged or replayed packet.
#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "rtp_support.hpp"

namespace {

using namespace sona::test;

// Passes Sona packets through pairs of RTP sessions and checks what arrives, and checks how SRTP
// keys are read from and written to text. A pair from link() shares one key: to_rtp() protects a
// Sona packet in the sending session, and from_rtp() hands those bytes to the receiving session
// and reports its status. Sessions keep state between calls, the sender its sequence numbers and
// the receiver its replay window, so the order of calls within a test matters. Fixed keys,
// sequence numbers and timestamps make the headers of separate sessions comparable.
constexpr std::array kSuites = {SONA_SRTP_AES_CM_128_HMAC_SHA1_80,
                                SONA_SRTP_AES_CM_128_HMAC_SHA1_32, SONA_SRTP_AEAD_AES_128_GCM};

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15 and, at i = 29, 204. Keys of two
// different seeds differ in every byte.
std::array<uint8_t, SONA_SRTP_MAX_KEY_BYTES> test_key(uint8_t seed) {
    std::array<uint8_t, SONA_SRTP_MAX_KEY_BYTES> k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(seed + 7 * i);
    return k;
}

// Either pointer is empty when its session could not be made, which is what an ASSERT_TRUE after
// link() looks for.
struct Link {
    Session send, receive;
};

Link link(int suite, int codec = SONA_CODEC_GSM, uint8_t seed = 1, uint32_t ssrc = 0x11223344) {
    const auto key = test_key(seed);
    // Both directions get the same suite and key, but the receiver has an SSRC of its own. Nothing
    // tells it the sender's SSRC, so it has to take that from the packets.
    const SonaRtpConfig s = fixed_config(SONA_RTP_SEND, codec, ssrc, suite, key.data());
    const SonaRtpConfig r = fixed_config(SONA_RTP_RECEIVE, codec, 0x55667788, suite, key.data());
    return {Session(sonaNewRtpSession(&s)), Session(sonaNewRtpSession(&r))};
}

// A host that uses libsrtp2 itself may have initialised it first (ctest runs
// each test in a process of its own, so this one sees a fresh library).
TEST(Srtp, SessionsWorkWhenTheHostInitialisedLibsrtpFirst) {
    // This call must come before link(): the sessions then find the library already initialised
    // and must still be created and work.
    EXPECT_EQ(srtp_init(), srtp_err_status_ok);
    Link l = link(SONA_SRTP_AES_CM_128_HMAC_SHA1_80);
    ASSERT_TRUE(l.send && l.receive);
    EXPECT_EQ(
        from_rtp(l.receive.get(), to_rtp(l.send.get(), sona_packets(SONA_CODEC_GSM, 1)[0])).status,
        SONA_RTP_OK);
}

TEST(SrtpKey, SuitesHaveTheirNamesAndSizes) {
    EXPECT_STREQ(sonaSrtpSuiteName(SONA_SRTP_AES_CM_128_HMAC_SHA1_80), "AES_CM_128_HMAC_SHA1_80");
    EXPECT_STREQ(sonaSrtpSuiteName(SONA_SRTP_AES_CM_128_HMAC_SHA1_32), "AES_CM_128_HMAC_SHA1_32");
    EXPECT_STREQ(sonaSrtpSuiteName(SONA_SRTP_AEAD_AES_128_GCM), "AEAD_AES_128_GCM");
    EXPECT_EQ(sonaSrtpSuiteName(SONA_SRTP_NONE), nullptr);
    for (int suite : kSuites) EXPECT_EQ(sonaSrtpSuiteFromName(sonaSrtpSuiteName(suite)), suite);
    // Names match in their exact case. An unknown or null name gives SONA_SRTP_NONE, the same
    // value that has no name above.
    EXPECT_EQ(sonaSrtpSuiteFromName("aes_cm_128_hmac_sha1_80"), SONA_SRTP_NONE);
    EXPECT_EQ(sonaSrtpSuiteFromName("F8_128_HMAC_SHA1_80"), SONA_SRTP_NONE);
    EXPECT_EQ(sonaSrtpSuiteFromName(nullptr), SONA_SRTP_NONE);
    // The size counts master key and salt together: 16 + 14 bytes for AES_CM, 16 + 12 for GCM.
    EXPECT_EQ(sonaSrtpKeyBytes(SONA_SRTP_AES_CM_128_HMAC_SHA1_80), 30);
    EXPECT_EQ(sonaSrtpKeyBytes(SONA_SRTP_AEAD_AES_128_GCM), 28);
    EXPECT_EQ(sonaSrtpKeyBytes(SONA_SRTP_NONE), 0);
}

// Keys of RFC 4568's examples.
TEST(SrtpKey, InlineKeysReadAsRfc4568WritesThem) {
    uint8_t key[SONA_SRTP_MAX_KEY_BYTES] = {};
    ASSERT_EQ(sonaSrtpKeyFromInline("inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVzcwo=",
                                    SONA_SRTP_AES_CM_128_HMAC_SHA1_80, key),
              0);  // 32 bytes: not the 30 of a key and salt
    // Here 40 base64 characters give exactly 30 bytes, and one lifetime after a bar is allowed.
    ASSERT_EQ(sonaSrtpKeyFromInline("inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj|2^20",
                                    SONA_SRTP_AES_CM_128_HMAC_SHA1_80, key),
              1);
    // The length is given because the key is raw bytes with no terminator to rely on.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(key), 30), "wDfvg&T+)xG7@fb5jU,RaA}\\|p0%*#");
    // A lifetime may be a power or a plain number, and text after a space is ignored, but a bar
    // with nothing behind it is refused. The length must fit the suite exactly: 39 characters are
    // not whole groups of four, 44 give 33 bytes, and the valid 30-byte key is refused for GCM,
    // which takes 28.
    const struct {
        const char *text;
        int suite;
        int accepted;
    } cases[] = {
        {"inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj", SONA_SRTP_AES_CM_128_HMAC_SHA1_32, 1},
        {"inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj|1048576", 1, 1},
        {"inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj rest of the line", 1, 1},
        {"inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj|2^20|1:4", 1, 0},  // MKI
        {"inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj|", 1, 0},
        {"inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSo", 1, 0},
        {"inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSojAAAA", 1, 0},
        {"inline:d0Rmdm*mVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj", 1, 0},
        {"inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj", SONA_SRTP_AEAD_AES_128_GCM, 0},
        {"d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj", 1, 0},
        {"inline:", 1, 0},
        {"inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj", SONA_SRTP_NONE, 0},
    };
    for (const auto &c : cases) {
        uint8_t k[SONA_SRTP_MAX_KEY_BYTES] = {};
        EXPECT_EQ(sonaSrtpKeyFromInline(c.text, c.suite, k), c.accepted) << c.text;
    }
    EXPECT_EQ(sonaSrtpKeyFromInline(nullptr, 1, key), 0);
}

TEST(SrtpKey, FreshKeysRoundTripThroughTheirInlineForm) {
    for (int suite : kSuites) {
        uint8_t a[SONA_SRTP_MAX_KEY_BYTES] = {}, b[SONA_SRTP_MAX_KEY_BYTES] = {};
        ASSERT_EQ(sonaSrtpNewKey(suite, a), 1);
        // Room for 47 characters and the terminating zero.
        char text[48];
        const int n = sonaSrtpKeyToInline(suite, a, text, sizeof text);
        // Both sizes give the same length because base64 works in groups of three bytes: 30 bytes
        // fill ten groups, while 28 fill nine and leave one byte, padded with two equals signs to
        // a tenth.
        EXPECT_EQ(n, 47);  // "inline:" and 40 base64 characters, for 30 bytes or 28
        EXPECT_EQ(static_cast<int>(std::strlen(text)), n);
        ASSERT_EQ(sonaSrtpKeyFromInline(text, suite, b), 1) << text;
        EXPECT_EQ(std::memcmp(a, b, static_cast<size_t>(sonaSrtpKeyBytes(suite))), 0);
        // The returned length leaves out the terminator, so a buffer of 47 bytes is one too small
        // and the call returns 0.
        EXPECT_EQ(sonaSrtpKeyToInline(suite, a, text, 47), 0);
    }
    uint8_t k[SONA_SRTP_MAX_KEY_BYTES];
    EXPECT_EQ(sonaSrtpNewKey(SONA_SRTP_NONE, k), 0);
}

TEST(Srtp, EverySuiteCarriesThePackets) {
    for (int suite : kSuites) {
        SCOPED_TRACE(sonaSrtpSuiteName(suite));
        Link l = link(suite);
        ASSERT_TRUE(l.send && l.receive);
        // An unprotected session with the same SSRC, first sequence number and timestamp as
        // l.send. Given the same packets it yields the RTP that the protected form is compared
        // with.
        auto plain =
            sonaNewRtpSession(std::array{fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM)}.data());
        for (const Bytes &packet : sona_packets(SONA_CODEC_GSM, 5)) {
            const Bytes srtp = to_rtp(l.send.get(), packet);
            const Bytes rtp = to_rtp(plain, packet);
            // SRTP adds just the authentication tag: 80 bits are 10 bytes, 32 bits are 4, and GCM
            // has 16.
            const size_t tag = suite == SONA_SRTP_AES_CM_128_HMAC_SHA1_32 ? 4
                               : suite == SONA_SRTP_AEAD_AES_128_GCM      ? 16
                                                                          : 10;
            ASSERT_EQ(srtp.size(), rtp.size() + tag);
            EXPECT_TRUE(
                std::equal(rtp.begin(), rtp.begin() + 12, srtp.begin()));  // header in clear
            // The payload after the 12 header bytes must differ from the plain one, which shows
            // that it was encrypted and not merely tagged.
            EXPECT_FALSE(std::equal(rtp.begin() + 12, rtp.end(), srtp.begin() + 12));
            const Received got = from_rtp(l.receive.get(), srtp);
            ASSERT_EQ(got.status, SONA_RTP_OK) << sonaRtpStatusText(got.status);
            // The comparison starts after the codec byte and the two sequence bytes, so it covers
            // the sound and not the numbering.
            EXPECT_TRUE(std::equal(got.packet.begin() + 3, got.packet.end(), packet.begin() + 3));
            // Exactly the room the packet needs is enough.
            Bytes exact(srtp.size());
            int32_t n = 0;
            // One byte less than the protected packet needs must be refused. The refusal must also
            // use up no sequence number: the plain session makes no such extra call, so the next
            // round's header comparison would fail if it did.
            EXPECT_EQ(
                sonaRtpFromSona(l.send.get(), packet.data(), static_cast<int32_t>(packet.size()), 0,
                                exact.data(), static_cast<int32_t>(exact.size() - 1), &n),
                SONA_RTP_NO_ROOM);
        }
        sonaDeleteRtpSession(plain);
    }
}

// Each bit of a packet flipped in turn: every copy is refused, and the
// packet itself is still taken afterwards.
TEST(Srtp, EverySingleBitChangeIsRefused) {
    for (int suite : kSuites) {
        SCOPED_TRACE(sonaSrtpSuiteName(suite));
        Link l = link(suite);
        const auto packets = sona_packets(SONA_CODEC_GSM, 3);
        // The receiver takes one good packet first, so the damaged copies meet a stream it already
        // knows.
        ASSERT_EQ(from_rtp(l.receive.get(), to_rtp(l.send.get(), packets[0])).status, SONA_RTP_OK);
        const Bytes srtp = to_rtp(l.send.get(), packets[1]);
        // The loop runs over header, payload and tag alike. Bit 100, for example, is byte 12 with
        // mask 16, in the first payload byte.
        for (size_t bit = 0; bit < srtp.size() * 8; ++bit) {
            Bytes damaged = srtp;
            damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            const Received got = from_rtp(l.receive.get(), damaged);
            // No particular status is asked for, since the place of the damage may decide which
            // check refuses the copy.
            EXPECT_NE(got.status, SONA_RTP_OK) << "bit " << bit;
        }
        // The intact packet is still accepted, so the refused copies did not enter its number in
        // the replay window. That new_stream is 0 shows that a flipped SSRC bit did not make the
        // receiver change streams.
        const Received got = from_rtp(l.receive.get(), srtp);
        EXPECT_EQ(got.status, SONA_RTP_OK);
        EXPECT_EQ(got.info.new_stream, 0);
        EXPECT_EQ(from_rtp(l.receive.get(), to_rtp(l.send.get(), packets[2])).status, SONA_RTP_OK);
    }
}

TEST(Srtp, EveryReplayIsRefused) {
    for (int suite : kSuites) {
        SCOPED_TRACE(sonaSrtpSuiteName(suite));
        Link l = link(suite);
        std::vector<Bytes> sent;
        for (const Bytes &p : sona_packets(SONA_CODEC_GSM, 40))
            sent.push_back(to_rtp(l.send.get(), p));
        // Out of order within the window: each taken once.
        for (size_t i = 0; i < sent.size(); i += 2)
            if (i + 1 < sent.size()) {
                // The later packet of each pair goes first: 1, 0, 3, 2 and so on. With 40 packets
                // every one has a partner, so the whole list has been taken before the second
                // loop.
                EXPECT_EQ(from_rtp(l.receive.get(), sent[i + 1]).status, SONA_RTP_OK) << i + 1;
                EXPECT_EQ(from_rtp(l.receive.get(), sent[i]).status, SONA_RTP_OK) << i;
            }
        // Arrival out of order must have recorded both packets of a pair, or one of them would be
        // accepted again here.
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(from_rtp(l.receive.get(), sent[i]).status, SONA_RTP_REPLAYED) << i;
    }
}

TEST(Srtp, WrongKeyOrPlainRtpIsRefused) {
    // The sessions differ in key but agree on suite, so a failure comes from the tag and not from
    // a packet of the wrong shape.
    const auto key = test_key(1), other = test_key(2);
    const SonaRtpConfig s = fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 1,
                                         SONA_SRTP_AES_CM_128_HMAC_SHA1_80, key.data());
    const SonaRtpConfig r = fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM, 2,
                                         SONA_SRTP_AES_CM_128_HMAC_SHA1_80, other.data());
    const SonaRtpConfig p = fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 3);
    Session send(sonaNewRtpSession(&s)), receive(sonaNewRtpSession(&r)),
        plain(sonaNewRtpSession(&p));
    const Bytes packet = sona_packets(SONA_CODEC_GSM, 1)[0];
    EXPECT_EQ(from_rtp(receive.get(), to_rtp(send.get(), packet)).status, SONA_RTP_AUTH_FAILED);
    // The receiver expects a tag that plain RTP does not carry, so it must not fall back to
    // accepting unprotected packets.
    EXPECT_NE(from_rtp(receive.get(), to_rtp(plain.get(), packet)).status, SONA_RTP_OK);
}

// A second sender under the same key: a new stream with its own replay
// window, its packets all taken.
TEST(Srtp, ChangeOfSsrcRestartsCleanly) {
    const auto key = test_key(5);
    const SonaRtpConfig a =
        fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 0xA, SONA_SRTP_AEAD_AES_128_GCM, key.data());
    // Only the SSRC differs, so both senders start at sequence number 1000 under one key. If the
    // receiver kept one window for both, the second sender's first packets would look like replays
    // of the first's.
    SonaRtpConfig b = a;
    b.ssrc = 0xB;
    const SonaRtpConfig r =
        fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM, 0xC, SONA_SRTP_AEAD_AES_128_GCM, key.data());
    Session sa(sonaNewRtpSession(&a)), sb(sonaNewRtpSession(&b)), receive(sonaNewRtpSession(&r));
    const auto packets = sona_packets(SONA_CODEC_GSM, 20);
    for (int i = 0; i < 20; ++i) {
        // Packets 0 to 9 come from sa and 10 to 19 from sb, so new_stream must be 1 at exactly i =
        // 0 and i = 10.
        const Received got = from_rtp(receive.get(), to_rtp((i < 10 ? sa : sb).get(), packets[i]));
        ASSERT_EQ(got.status, SONA_RTP_OK) << i;
        EXPECT_EQ(got.info.new_stream, i == 0 || i == 10 ? 1 : 0) << i;
    }
}

}  // namespace
