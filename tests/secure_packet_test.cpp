// Packets under secure keys: the wire format, authentication of every bit,
// at most one acceptance per packet, and refusals that change nothing.
#include "crypt/secure_packet.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "packet_support.hpp"
#include "sona.hpp"
#include "states.hpp"
#include "support/signals.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using sona::crypt::SenderId;

constexpr std::array<uint8_t, 32> kKeyBytes = {
    0x53, 0x6f, 0x6e, 0x61, 0x20, 0x73, 0x65, 0x63, 0x75, 0x72, 0x65, 0x20, 0x74, 0x65, 0x73, 0x74,
    0x20, 0x6b, 0x65, 0x79, 0x20, 0x62, 0x79, 0x74, 0x65, 0x73, 0x20, 0x30, 0x31, 0x32, 0x33, 0x34};
constexpr std::array<uint8_t, 16> kSalt = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
constexpr SenderId kSender = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};

std::string hex(const Bytes &b) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) s += {digits[x >> 4], digits[x & 15]};
    return s;
}

// What a refused packet must leave as it was.
struct DecoderSnapshot {
    uint8_t codec;
    uint16_t last_sequence;
    void *codec_state;
    int known, current;
    uint32_t last;
    std::array<sona::crypt::SecureReceiver::Sender, sona::crypt::kSendersPerDecoder> senders;
    bool operator==(const DecoderSnapshot &o) const {
        return codec == o.codec && last_sequence == o.last_sequence &&
               codec_state == o.codec_state && known == o.known && current == o.current &&
               last == o.last && std::memcmp(senders.data(), o.senders.data(), sizeof senders) == 0;
    }
};

DecoderSnapshot snapshot(const SonaDecState &d) {
    return {d.codec,          d.last_sequence, d.codec_state,   d.secure.known,
            d.secure.current, d.secure.last,   d.secure.senders};
}

class SecurePackets : public sona::test::PacketTest {
protected:
    sona::Key key = sona::Key::secure(kKeyBytes);
    std::vector<int16_t> speech = [] {
        auto v = sona::test::vowel(120, 0.05);
        v.resize(160);
        return v;
    }();
    void SetUp() override {
        ASSERT_TRUE(key);
        sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    }
    // Decodes and checks that a refusal changed nothing: the decoder, its
    // replay window, the packet and the sample buffer.
    int decode_checked(Bytes packet, const SonaKey *k, int capacity = 400) {
        const DecoderSnapshot before = snapshot(*dec);
        const Bytes sent = packet;
        std::vector<int16_t> out(400, 0x1234);
        const int n = sonaPacketDecode(packet.data(), static_cast<int>(packet.size()), out.data(),
                                       capacity, k, dec);
        if (n == 0) {
            EXPECT_TRUE(snapshot(*dec) == before);
            EXPECT_EQ(packet, sent);
            EXPECT_EQ(out, std::vector<int16_t>(400, 0x1234));
        }
        return n;
    }
};

// Fixed vectors: peers of other builds must produce exactly these bytes
// (checked against Python's cryptography and hashlib.scrypt).
TEST_F(SecurePackets, PinnedWireBytes) {
    sona_state.use_sequence = 0;  // secure packets always carry their counter
    sona::crypt::set_sender(enc->secure, kSender, 0x00012345);
    const std::vector<int16_t> block = {0, 100, -100, 1000, -1000, 8000, -8000, 32767};
    const Bytes p = encode(block, key.get());
    EXPECT_EQ(hex(p), "c523450001a1b2c3d4e5f6313ef739ce978078ba19f9edfdd9e16c");
    EXPECT_EQ(decode(p, key.get()).size(), block.size());

    sona::Key phrase = sona::Key::secure("sona test pass phrase", kSalt);
    ASSERT_TRUE(phrase);
    sona::crypt::set_sender(enc->secure, kSender, 7);
    EXPECT_EQ(hex(encode(block, phrase.get())),
              "c500070000a1b2c3d4e5f6a57d5e5b2ce49626e2aae586046f0722");
}

TEST_F(SecurePackets, RoundTripAddsSixteenBytesToAnUnkeyedPacketWithSequence) {
    const Bytes plain = encode(speech);
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    const Bytes p = encode(speech, key.get());
    ASSERT_EQ(p.size(), plain.size() + SONA_SECURE_OVERHEAD);
    EXPECT_EQ(p[0], 0xC5);
    EXPECT_EQ(hex({p.begin() + 1, p.begin() + 3}), hex({plain.begin() + 1, plain.begin() + 3}));
    EXPECT_EQ(decode(p, key.get()), decode(plain));
    // The capacity must hold the whole packet, no more.
    EXPECT_TRUE(encode(speech, key.get(), static_cast<int>(p.size()) - 1).empty());
    EXPECT_EQ(encode(speech, key.get(), static_cast<int>(p.size())).size(), p.size());
}

TEST_F(SecurePackets, EveryBitFlipIsRefusedAndChangesNothing) {
    ASSERT_EQ(decode_checked(encode(speech, key.get()), key.get()), 160);
    const Bytes good = encode(speech, key.get());
    for (size_t bit = 0; bit < 8 * good.size(); ++bit) {
        Bytes bad = good;
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_EQ(decode_checked(bad, key.get()), 0) << "bit " << bit;
    }
    EXPECT_EQ(decode_checked(good, key.get()), 160);
}

TEST_F(SecurePackets, SilencePacketsAreAuthenticated) {
    sona_state.vox = 1;
    sona_state.silence = 1;
    const Bytes p = encode(std::vector<int16_t>(160, 0), key.get());
    ASSERT_EQ(p.size(), 5u + SONA_SECURE_OVERHEAD);
    EXPECT_EQ(p[0], 0xDF);
    for (size_t i = 0; i < p.size(); ++i) {
        Bytes bad = p;
        bad[i] ^= 0x04;
        EXPECT_EQ(decode_checked(bad, key.get()), 0) << i;
    }
    sona_state.silence = 0;
    EXPECT_EQ(decode_checked(p, key.get(), 159), 0);  // no room
    EXPECT_EQ(decode(p, key.get()), std::vector<int16_t>(160, 0));
}

TEST_F(SecurePackets, EachPacketIsAcceptedOnce) {
    const Bytes p0 = encode(speech, key.get()), p1 = encode(speech, key.get()),
                p2 = encode(speech, key.get());
    EXPECT_EQ(decode_checked(p0, key.get()), 160);
    EXPECT_EQ(decode_checked(p0, key.get()), 0);
    EXPECT_EQ(sonaDecStateLastError(dec), SONA_ERROR_REPLAYED);
    EXPECT_EQ(decode_checked(p2, key.get()), 160);
    EXPECT_EQ(decode_checked(p1, key.get()), 160);  // reordered, within its sender's window
    EXPECT_EQ(decode_checked(p1, key.get()), 0);
    EXPECT_EQ(decode_checked(p2, key.get()), 0);
    EXPECT_EQ(sonaDecStateLastError(dec), SONA_ERROR_REPLAYED);
}

TEST_F(SecurePackets, NoPacketResetsTheWindowBackwards) {
    // The classic rule restarts the sequence on a packet more than 3000
    // behind, after which old packets pass again. Here old stays old.
    std::vector<Bytes> sent;
    for (int i = 0; i < 3100; ++i) sent.push_back(encode({1, 2, 3}, key.get()));
    for (const Bytes &p : sent) ASSERT_EQ(decode(p, key.get()).size(), 3u);
    for (size_t i = 0; i < 50; ++i) EXPECT_EQ(decode_checked(sent[i], key.get()), 0) << i;
    EXPECT_EQ(decode_checked(sent.back(), key.get()), 0);
    // A counter far ahead is accepted and moves the window forward only.
    sona::crypt::set_sender(enc->secure, enc->secure.id, 0xFFFF0000u);
    EXPECT_EQ(decode_checked(encode({1, 2, 3}, key.get()), key.get()), 3);
    sona::crypt::set_sender(enc->secure, enc->secure.id, 5000);
    EXPECT_EQ(decode_checked(encode({1, 2, 3}, key.get()), key.get()), 0);
}

TEST_F(SecurePackets, RefusedForRoomTheDecoderCanRetry) {
    const Bytes p = encode(speech, key.get());
    EXPECT_EQ(decode_checked(p, key.get(), 159), 0);
    EXPECT_EQ(decode_checked(p, key.get(), 160), 160);
}

TEST_F(SecurePackets, OtherKeysAndTheOtherKindAreRefused) {
    const sona::Key mine = sona::Key::secure("a shared pass phrase", kSalt);
    auto other_salt = kSalt;
    other_salt[15] ^= 1;
    const sona::Key theirs = sona::Key::secure("a shared pass phrase", other_salt);
    const sona::Key classic("a shared pass phrase", kSalt);
    ASSERT_TRUE(mine && theirs && classic);
    const Bytes p = encode(speech, mine.get());
    EXPECT_EQ(decode_checked(p, theirs.get()), 0);
    EXPECT_EQ(decode_checked(p, classic.get()), 0);
    EXPECT_EQ(decode_checked(encode(speech, classic.get()), mine.get()), 0);
    EXPECT_EQ(decode_checked(encode(speech), mine.get()), 0);
    EXPECT_EQ(decode_checked(p, mine.get()), 160);
}

TEST_F(SecurePackets, EncodingsOfTheSameBlockDiffer) {
    // One state twice, and two states (the two directions of a call under one pass phrase).
    SonaEncState *other = sonaNewEncState();
    sonaEncStateSetCodec(other, SONA_CODEC_ULAW);
    const Bytes a = encode(speech, key.get()), b = encode(speech, key.get());
    std::vector<uint8_t> c(512);
    c.resize(sonaPacketEncode(c.data(), 160, speech.data(), 512, key.get(), other));
    sonaDeleteEncState(other);
    ASSERT_EQ(a.size(), c.size());
    auto payload = [](const Bytes &p) { return Bytes(p.begin() + 11, p.end()); };
    EXPECT_NE(payload(a), payload(b));
    EXPECT_NE(payload(a), payload(c));
    EXPECT_NE(Bytes(a.begin() + 5, a.begin() + 11),
              Bytes(c.begin() + 5, c.begin() + 11));  // sender ids
}

// A state that crosses fork() is in two processes at once: each must seal
// under nonces of its own, or one key would encrypt two packets under one
// nonce. The parent goes on as it was; each child draws a sender id of its
// own (two children apart too), and a receiver takes every packet.
TEST_F(SecurePackets, ForkedEncodersSealUnderNoncesOfTheirOwn) {
    const Bytes before = encode(speech, key.get());
    ASSERT_EQ(before.size(), 160u + 3 + SONA_SECURE_OVERHEAD);
    std::vector<Bytes> children;
    for (int child = 0; child < 2; ++child) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {  // no test macros here: the packet goes to the parent
            const Bytes p = encode(speech, key.get());
            const bool sent = write(fds[1], p.data(), p.size()) == static_cast<ssize_t>(p.size());
            _exit(sent ? 0 : 1);
        }
        close(fds[1]);
        Bytes p(512);
        const ssize_t got = read(fds[0], p.data(), p.size());
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(got, static_cast<ssize_t>(before.size()));
        p.resize(before.size());
        children.push_back(p);
    }
    const Bytes after = encode(speech, key.get());

    const auto sender = [](const Bytes &p) { return Bytes(p.begin() + 5, p.begin() + 11); };
    const auto nonce = [](const Bytes &p) { return Bytes(p.begin() + 1, p.begin() + 11); };
    EXPECT_EQ(sender(after), sender(before));
    EXPECT_NE(sender(children[0]), sender(after));
    EXPECT_NE(sender(children[1]), sender(after));
    EXPECT_NE(sender(children[0]), sender(children[1]));
    const std::array<Bytes, 4> sealed = {before, children[0], children[1], after};
    for (size_t i = 0; i < sealed.size(); ++i)
        for (size_t j = i + 1; j < sealed.size(); ++j)
            EXPECT_NE(nonce(sealed[i]), nonce(sealed[j])) << i << " " << j;
    for (const Bytes &p : sealed) EXPECT_EQ(decode_checked(p, key.get()), 160);
}

}  // namespace
