// Every reason a decoder or a playout buffer gives for a refusal, each for
// a packet built to cause it, and that a refusal changes nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sona.hpp"
#include "states.hpp"
#include "support/signals.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr std::array<uint8_t, 16> kSalt = {9, 9, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2};

// Built on first use and kept until the program ends, so the raw pointers that the cases and
// streams take from get() stay valid. Sender and decoder share this one key object.
const sona::Key &classic() {
    static const sona::Key key("refusals", kSalt);
    return key;
}
const sona::Key &secure() {
    static const sona::Key key = sona::Key::secure(std::array<uint8_t, 32>{1, 2, 3});
    return key;
}

// GSM packets of one sender, and the decoder state a refusal must keep.
struct Stream {
    // Owned by the stream and deleted with it, whereas the key is only borrowed. Pass a Stream by
    // reference, as the cases do: a copy would delete the same encoder twice.
    SonaEncState *enc = sonaNewEncState();
    const SonaKey *key;
    std::vector<int16_t> speech = sona::test::speech_like(2.0);
    size_t at = 0;
    explicit Stream(const SonaKey *k, int codec = SONA_CODEC_GSM) : key(k) {
        sonaEncStateSetCodec(enc, codec);
    }
    ~Stream() { sonaDeleteEncState(enc); }
    // Encodes the next 160 samples into a buffer of the largest packet size, then cuts it to the
    // length the encoder returned. Each call moves the encoder on, even when the packet is never
    // given to a decoder.
    Bytes next() {
        Bytes p(SONA_MAX_PACKET_BYTES);
        p.resize(static_cast<size_t>(sonaPacketEncode(p.data(), 160, speech.data() + at,
                                                      static_cast<int>(p.size()), key, enc)));
        // Keeps `at` below size - 160, so that a whole frame can be read from there. With 16000
        // samples, 15680 + 160 = 15840 wraps to 0.
        at = (at + 160) % (speech.size() - 160);
        return p;
    }
};

// The decoder fields that a refusal must leave alone. The codec state is compared by address, so
// equality shows that it was not replaced and says nothing of its contents; the sender table is
// compared byte by byte.
struct Snapshot {
    uint8_t codec;
    uint16_t last_sequence;
    void *codec_state;
    int32_t last_count, concealed_packets, concealed_samples;
    int known, current;
    uint32_t last;
    std::array<sona::crypt::SecureReceiver::Sender, sona::crypt::kSendersPerDecoder> senders;
    bool operator==(const Snapshot &o) const {
        return codec == o.codec && last_sequence == o.last_sequence &&
               codec_state == o.codec_state && last_count == o.last_count &&
               concealed_packets == o.concealed_packets &&
               concealed_samples == o.concealed_samples && known == o.known &&
               current == o.current && last == o.last &&
               std::memcmp(senders.data(), o.senders.data(), sizeof senders) == 0;
    }
};

// The values are given by position and must follow the order of the fields in Snapshot; two
// swapped neighbours of the same type would still compile.
Snapshot snapshot(const SonaDecState &d) {
    return {d.codec,         d.last_sequence,     d.codec_state,
            d.last_count,    d.concealed_packets, d.concealed_samples,
            d.secure.known,  d.secure.current,    d.secure.last,
            d.secure.senders};
}

// A decoder that has decoded a few packets of `s`, and a packet that the
// case makes of the stream, with the capacity and key to decode it with.
struct Case {
    const char *name;
    int32_t reason;
    // Used both by the stream that encodes and by the decoder. Null means unsigned packets and a
    // decoder without a key.
    const SonaKey *key;
    // Called once the history has been decoded. An empty result stands for a packet that the test
    // picks itself from those already sent.
    std::function<Bytes(Stream &)> make;
    // In samples, and no more than the 4000 that the test's output buffer holds. The cases without
    // room give 159 and 100, less than one frame of 160.
    int capacity = 4000;
    bool changes_decoder = false;  // as the format says it must
};

std::vector<Case> cases() {
    const SonaKey *c = classic().get(), *s = secure().get();
    // Changes one bit of the last byte, leaving the length and the first byte as they were, so the
    // packet still has the form of a good one.
    auto flipped = [](Bytes p) {
        p.back() ^= 1;
        return p;
    };
    return {
        {"two bytes", SONA_ERROR_MALFORMED, nullptr,
         [](Stream &st) {
             Bytes p = st.next();
             p.resize(2);
             return p;
         }},
        {"bad silence count", SONA_ERROR_MALFORMED, nullptr,
         [](Stream &) {
             return Bytes{0x5F, 0x00, 0x09, 0x00, 0x00};
         }},
        {"short secure packet", SONA_ERROR_MALFORMED, s,
         [](Stream &st) {
             Bytes p = st.next();
             p.resize(12);
             return p;
         }},
        {"id of no codec", SONA_ERROR_UNKNOWN_CODEC, nullptr,
         [](Stream &st) {
             Bytes p = st.next();
             // Replaces the low six bits and keeps the top two: 0x41 would become 0x4C.
             p[0] = static_cast<uint8_t>((p[0] & 0xC0) | 12);
             return p;
         },
         4000, true},
        {"no room", SONA_ERROR_NO_ROOM, nullptr, [](Stream &st) { return st.next(); }, 159},
        {"no room under a secure key", SONA_ERROR_NO_ROOM, s, [](Stream &st) { return st.next(); },
         100},
        {"classic signature", SONA_ERROR_FORGED, c, [=](Stream &st) { return flipped(st.next()); }},
        {"secure tag", SONA_ERROR_FORGED, s, [=](Stream &st) { return flipped(st.next()); }},
        {"unsigned packet to a classic key", SONA_ERROR_FORGED, c,
         [](Stream &st) {
             // A second encoder without a key, set to the same place in the speech. The stream
             // under test does not advance.
             Stream plain(nullptr);
             plain.at = st.at;
             return plain.next();
         }},
        {"classic packet to a secure key", SONA_ERROR_FORGED, s,
         [c](Stream &st) {
             Stream other(c);
             other.at = st.at;
             return other.next();
         }},
        {"replayed", SONA_ERROR_REPLAYED, s, [](Stream &) { return Bytes(); }},
        {"late", SONA_ERROR_LATE, nullptr, [](Stream &) { return Bytes(); }},
        {"older than the window", SONA_ERROR_LATE, s, [](Stream &) { return Bytes(); }},
        {"far behind", SONA_ERROR_SEQUENCE_RESET, nullptr, [](Stream &) { return Bytes(); }, 4000,
         true},
    };
}

TEST(Refusals, EachReasonIsReportedAndChangesNothing) {
    for (const Case &k : cases()) {
        SCOPED_TRACE(k.name);
        Stream st(k.key);
        SonaDecState *dec = sonaNewDecState();
        std::vector<int16_t> out(4000);
        std::vector<Bytes> sent;
        // Takes the packet by value, so the ones kept in `sent` stay as encoded for the cases that
        // send them again.
        auto decode = [&](Bytes p, int capacity) {
            return sonaPacketDecode(p.data(), static_cast<int>(p.size()), out.data(), capacity,
                                    k.key, dec);
        };
        // The late case under a key needs a first packet that has left the window: after 70
        // packets it is 69 behind the newest. Without a key, 3 behind is enough to be late.
        const int history = k.reason == SONA_ERROR_LATE && k.key ? 70 : 4;
        for (int i = 0; i < history; ++i) {
            sent.push_back(st.next());
            ASSERT_GT(decode(sent.back(), 4000), 0);
        }
        Bytes bad = k.make(st);
        if (k.reason == SONA_ERROR_REPLAYED) bad = sent.back();
        if (k.reason == SONA_ERROR_LATE) bad = sent.front();
        // Packets are encoded and dropped until the next one is far ahead. Once that one is
        // decoded, the first packet lies SONA_SEQUENCE_WINDOW + 14 behind: 4 of history and the
        // window + 10 skipped.
        if (k.reason == SONA_ERROR_SEQUENCE_RESET) {
            sonaEncStateHint(st.enc, SONA_HINT_SEQUENCE, 1);
            for (int i = 0; i < SONA_SEQUENCE_WINDOW + 10; ++i) st.next();
            const Bytes ahead = st.next();
            ASSERT_GT(decode(ahead, 4000), 0);
            bad = sent.front();
        }
        // Taken after all the setup decodes, so that only the refused call can make a difference.
        const Snapshot before = snapshot(*dec);
        const Bytes copy = bad;
        EXPECT_EQ(decode(bad, k.capacity), 0);
        EXPECT_EQ(sonaDecStateLastError(dec), k.reason)
            << sonaErrorString(sonaDecStateLastError(dec));
        if (!k.changes_decoder) {
            EXPECT_TRUE(snapshot(*dec) == before);
            EXPECT_EQ(bad, copy);
        }
        // The same stream must go on decoding after the refusal, and a success must clear the
        // reason.
        const Bytes good = st.next();
        EXPECT_GT(decode(good, 4000), 0);
        EXPECT_EQ(sonaDecStateLastError(dec), SONA_ERROR_NONE);
        sonaDeleteDecState(dec);
    }
}

TEST(Refusals, CallsOnADecoderSetItsReason) {
    SonaDecState *dec = sonaNewDecState();
    std::vector<int16_t> out(160);
    uint8_t packet[3] = {SONA_CODEC_ULAW, 1, 2};
    // Must come before any packet is decoded, as there is then nothing to conceal from.
    EXPECT_EQ(sonaPacketConceal(out.data(), 160, dec), 0);
    EXPECT_EQ(sonaDecStateLastError(dec), SONA_ERROR_NOTHING_TO_CONCEAL);
    EXPECT_EQ(sonaPacketDecode(packet, 3, nullptr, 160, nullptr, dec), 0);
    EXPECT_EQ(sonaDecStateLastError(dec), SONA_ERROR_BAD_ARGUMENT);
    // One byte of header and two of u-law, at a byte a sample, give 2 samples.
    EXPECT_EQ(sonaPacketDecode(packet, 3, out.data(), 160, nullptr, dec), 2);
    EXPECT_EQ(sonaDecStateLastError(dec), SONA_ERROR_NONE);
    // A packet has been decoded by now, so the zero length alone is what gets refused.
    EXPECT_EQ(sonaPacketConceal(out.data(), 0, dec), 0);
    EXPECT_EQ(sonaDecStateLastError(dec), SONA_ERROR_BAD_ARGUMENT);
    sonaResetDecoderCodec(dec);
    EXPECT_EQ(sonaDecStateLastError(dec), SONA_ERROR_NONE);
    EXPECT_EQ(sonaDecStateLastError(nullptr), SONA_ERROR_BAD_ARGUMENT);
    sonaDeleteDecState(dec);
}

TEST(Refusals, ASecureDecoderFollowsAtMostItsSenders) {
    SonaDecState *dec = sonaNewDecState();
    std::vector<int16_t> out(400);
    // Runs once more than the limit. Each pass has a new encoder under the same key, which the
    // decoder counts as another sender; only the last is refused.
    for (int i = 0; i <= SONA_MAX_SECURE_SENDERS; ++i) {
        Stream st(secure().get());
        Bytes p = st.next();
        const int n = sonaPacketDecode(p.data(), static_cast<int>(p.size()), out.data(), 400,
                                       secure().get(), dec);
        EXPECT_EQ(n > 0, i < SONA_MAX_SECURE_SENDERS) << i;
    }
    EXPECT_EQ(sonaDecStateLastError(dec), SONA_ERROR_TOO_MANY_SENDERS);
    sonaDeleteDecState(dec);
}

TEST(Refusals, EveryReasonHasItsText) {
    EXPECT_STREQ(sonaErrorString(SONA_ERROR_NONE), "none");
    EXPECT_STREQ(sonaErrorString(SONA_ERROR_FORGED), "forged or wrong key");
    // SONA_ERROR_COUNT and -1 lie just outside the valid codes on either side.
    EXPECT_STREQ(sonaErrorString(SONA_ERROR_COUNT), "unknown error");
    EXPECT_STREQ(sonaErrorString(-1), "unknown error");
    // Compares each pair of codes once, so no two reasons may share a text.
    for (int code = 0; code < SONA_ERROR_COUNT; ++code)
        for (int other = 0; other < code; ++other)
            EXPECT_STRNE(sonaErrorString(code), sonaErrorString(other));
}

// The playout buffer's own reasons and counters, and a refused put that
// leaves the buffer as it was.
TEST(Refusals, ThePlayoutBufferCountsEachReason) {
    SonaDecState *dec = sonaNewDecState();
    SonaPlayout *pb = sonaNewPlayout(dec, classic().get());
    Stream st(classic().get());
    const Bytes first = st.next();
    auto put = [&](const Bytes &p, int64_t t) {
        return sonaPlayoutPut(pb, p.data(), static_cast<int>(p.size()), t);
    };
    EXPECT_EQ(put(first, 0), 1);
    EXPECT_EQ(sonaPlayoutLastError(pb), SONA_ERROR_NONE);
    SonaPlayoutStats before{}, after{};
    sonaPlayoutGetStats(pb, &before);
    struct Refusal {
        Bytes packet;
        int32_t reason;
    };
    // A packet the buffer has not yet had, so that it is not a duplicate of the first.
    Bytes forged = st.next();
    forged[5] ^= 1;
    Bytes too_long(SONA_MAX_PACKET_BYTES * 4, 0);
    // A known codec with the signed flag, which leaves the length as the reason to refuse.
    too_long[0] = SONA_CODEC_ULAW | SONA_PACKET_SIGNED;
    const std::vector<Refusal> refusals = {
        {first, SONA_ERROR_DUPLICATE},
        {forged, SONA_ERROR_FORGED},
        {too_long, SONA_ERROR_TOO_LONG},
        {{SONA_CODEC_GSM | SONA_PACKET_SIGNED, 0}, SONA_ERROR_MALFORMED},
    };
    // Each reason occurs once in the list, which is why every counter is expected to be exactly 1
    // below.
    for (const Refusal &r : refusals) {
        EXPECT_EQ(put(r.packet, 10), 0);
        EXPECT_EQ(sonaPlayoutLastError(pb), r.reason) << sonaErrorString(r.reason);
    }
    sonaPlayoutGetStats(pb, &after);
    for (const Refusal &r : refusals) EXPECT_EQ(after.refused[r.reason], 1) << r.reason;
    EXPECT_EQ(after.packets_received, before.packets_received + 1);  // the duplicate
    // A refusal is counted under its reason and not as a discarded packet.
    EXPECT_EQ(after.packets_discarded, before.packets_discarded);
    EXPECT_EQ(sonaPlayoutLastError(nullptr), SONA_ERROR_BAD_ARGUMENT);
    // The playout buffer was created on the decoder, so it goes first.
    sonaDeletePlayout(pb);
    sonaDeleteDecState(dec);
}

}  // namespace
