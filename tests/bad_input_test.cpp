// Bad input at the interface, for every codec of the build: packets of every
// length from 0 to 2000 bytes under every first byte's flags, zero and
// negative counts, capacities one short of enough, and null records. Every
// call must return its failure result and write nothing past its buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <random>
#include <vector>

#include "robustness_support.hpp"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

using sona::test::block_length;
using sona::test::codecs_with_packets;

// Both patterns are nonzero, so zeros written by mistake show up as well as other values.
constexpr uint8_t kCanaryByte = 0xA5;
constexpr int16_t kCanary = 0x5A5A;
// Counted in elements: 32 bytes after an encoder's buffer, 32 samples after a decoder's.
constexpr size_t kGuard = 32;
constexpr std::array<uint8_t, 16> kSalt = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};

// Shares a key and the guarded calls between the tests. The library's settings are global, so they
// are copied when the fixture is made and put back after each test; otherwise a test that changes
// them would alter those that run after it.
class BadInput : public testing::Test {
protected:
    SonaSettings saved = sona_state;
    sona::Key key{"bad input pass phrase", kSalt};
    // Null comes first, so loops over this run each case without a key and then with one.
    std::array<const SonaKey *, 2> keys() const { return {nullptr, key.get()}; }
    void TearDown() override { sona_state = saved; }

    // Encodes into a buffer of `capacity` bytes followed by a guard; the
    // guard must stay untouched.
    static std::vector<uint8_t> encode(SonaEncState *enc, const std::vector<int16_t> &in, int count,
                                       int capacity, const SonaKey *key) {
        // A zero or negative capacity leaves the guard alone in the buffer, so even one byte
        // written hits it. With capacity 5 the buffer has 37 bytes and the guard is bytes 5 to 36.
        std::vector<uint8_t> buffer(static_cast<size_t>(std::max(capacity, 0)) + kGuard,
                                    kCanaryByte);
        const int n = sonaPacketEncode(buffer.data(), count, in.data(), capacity, key, enc);
        EXPECT_TRUE(std::all_of(buffer.end() - kGuard, buffer.end(),
                                [](uint8_t b) { return b == kCanaryByte; }));
        EXPECT_GE(n, 0);
        EXPECT_LE(n, std::max(capacity, 0));
        // Cuts off the guard and the unused room; a refused encoding comes back as an empty
        // vector, which the tests check for.
        buffer.resize(static_cast<size_t>(std::max(n, 0)));
        return buffer;
    }

    // Decodes into `capacity` samples followed by a guard; returns the count.
    static int decode(SonaDecState *dec, std::vector<uint8_t> packet, int capacity,
                      const SonaKey *key) {
        // The packet is taken by value, so a caller can decode the same bytes again whatever
        // happens to this copy.
        std::vector<int16_t> out(static_cast<size_t>(std::max(capacity, 0)) + kGuard, kCanary);
        const int n = sonaPacketDecode(packet.data(), static_cast<int>(packet.size()), out.data(),
                                       capacity, key, dec);
        EXPECT_TRUE(
            std::all_of(out.end() - kGuard, out.end(), [](int16_t s) { return s == kCanary; }));
        EXPECT_GE(n, 0);
        EXPECT_LE(n, std::max(capacity, 0));
        return n;
    }
};

TEST_F(BadInput, PacketsOfEveryLength) {
    // For every codec of the build, silence and ids without a codec: every
    // length with random bytes after the first, under the four combinations
    // of the flags. Signed packets are decoded with the key, most of them
    // carrying a valid signature so that their payload is decrypted and
    // decoded; the rest are forged and must be refused.
    std::mt19937 rng(8);
    sona_state.silence = 1;
    std::vector<int> ids = codecs_with_packets();
    ids.insert(ids.end(), {SONA_CODEC_SILENCE, 0, 12, 63});
    for (int codec : ids) {
        SCOPED_TRACE(codec);
        // One decoder takes all 2001 lengths of a codec, so each packet meets the state that the
        // earlier ones left behind.
        SonaDecState *dec = sonaNewDecState();
        for (int length = 0; length <= 2000; ++length) {
            std::vector<uint8_t> packet(static_cast<size_t>(length));
            for (auto &b : packet) b = static_cast<uint8_t>(rng());
            // Four lengths in a row cover the flag combinations: 4 has neither, 5 is sequenced, 6
            // is signed, 7 is both.
            const bool sequenced = length % 2, is_signed = length % 4 >= 2;
            if (length > 0)
                packet[0] = static_cast<uint8_t>(codec | (sequenced ? SONA_PACKET_SEQUENCE : 0) |
                                                 (is_signed ? SONA_PACKET_SIGNED : 0));
            // Lengths 2, 10, 18 and so on, one signed packet in four, keep random bytes where the
            // signature belongs.
            const bool forged = length % 8 == 2;
            // The signature takes the last 4 bytes and covers those before it, so shorter packets
            // cannot be signed. Length 3 carries the flag without a signature and is held just to
            // the bounds that decode checks.
            if (is_signed && !forged && length >= 4)
                sonacryptSignPacket(packet.data(), length - 4, key.get());
            const int n = decode(dec, packet, 4000, is_signed ? key.get() : nullptr);
            // Other packets have random payloads, which may decode to any count within the
            // capacity, so no exact result is expected of them.
            if (length < 3 || (is_signed && forged)) {
                EXPECT_EQ(n, 0) << length;
            }
            if (length <= 2) {
                EXPECT_EQ(sonaPacketIsVoice(packet.data(), length), 0);
            }
        }
        sonaDeleteDecState(dec);
    }
}

TEST_F(BadInput, ZeroAndNegativeSampleCountsMakeNoVoicePacket) {
    const std::vector<int16_t> in(480, 1000);
    for (int codec : codecs_with_packets()) {
        SCOPED_TRACE(codec);
        // INT_MIN is included because negating it, or subtracting from it, overflows an int.
        for (int count : {0, -1, -160, INT_MIN}) {
            for (const SonaKey *k : keys()) {
                SonaEncState *enc = sonaNewEncState();
                sonaEncStateSetCodec(enc, codec);
                // The room of 1024 bytes is ample, so an empty result comes from the count and not
                // from the capacity.
                const auto p = encode(enc, in, count, 1024, k);
                // ADPCM alone sends its 3-byte state header for an empty block.
                if (codec == SONA_CODEC_ADPCM && !p.empty()) {
                    // That makes 6 bytes without a key and 10 with one. Such a packet must then
                    // decode to no samples.
                    EXPECT_EQ(p.size(), 3u + 3u + (k ? 4u : 0u));  // header, state, signature
                    SonaDecState *dec = sonaNewDecState();
                    EXPECT_EQ(decode(dec, p, 1024, k), 0);
                    sonaDeleteDecState(dec);
                } else {
                    EXPECT_TRUE(p.empty()) << "count " << count;
                }
                sonaDeleteEncState(enc);
            }
        }
    }
}

TEST_F(BadInput, EncoderCapacityOneShortOfEnoughGivesNothing) {
    const auto speech = sona::test::speech_like(0.5);
    for (int codec : codecs_with_packets()) {
        SCOPED_TRACE(codec);
        // With two blocks in the packet, room can run out after part of it has been written.
        const int block = 2 * block_length(codec);
        for (const SonaKey *k : keys()) {
            // The least capacity that gives a packet: the packet's length, or
            // more where frames of variable length reserve their longest size.
            int enough = 0;
            std::vector<uint8_t> packet;
            // Each try gets a fresh encoder, so the packet kept is what an encoder gives as its
            // first. The loop ends at the first capacity that works, so one less is known to be
            // too small for a fresh encoder.
            for (int capacity = 3; packet.empty() && capacity <= 4096; ++capacity) {
                SonaEncState *enc = sonaNewEncState();
                sonaEncStateSetCodec(enc, codec);
                packet = encode(enc, speech, block, capacity, k);
                enough = capacity;
                sonaDeleteEncState(enc);
            }
            ASSERT_FALSE(packet.empty());
            EXPECT_LE(static_cast<int>(packet.size()), enough);

            // The same encoder is refused once and then asked again. Its second answer must match
            // the fresh encoder's packet byte for byte, so a refusal may not advance the codec
            // state or the packet numbering.
            SonaEncState *enc = sonaNewEncState();
            sonaEncStateSetCodec(enc, codec);
            EXPECT_TRUE(encode(enc, speech, block, enough - 1, k).empty());
            EXPECT_EQ(encode(enc, speech, block, enough, k), packet) << "the refusal left a trace";
            sonaDeleteEncState(enc);
        }
    }
}

TEST_F(BadInput, DecoderCapacityOneShortOfEnoughGivesNothingAndCanBeRetried) {
    const auto speech = sona::test::speech_like(0.5);
    for (int codec : codecs_with_packets()) {
        SCOPED_TRACE(codec);
        const int block = 2 * block_length(codec);
        for (const SonaKey *k : keys()) {
            SonaEncState *enc = sonaNewEncState();
            sonaEncStateSetCodec(enc, codec);
            const auto packet = encode(enc, speech, block, 4096, k);
            sonaDeleteEncState(enc);
            ASSERT_FALSE(packet.empty());

            SonaDecState *dec = sonaNewDecState();
            // Ample room shows the full count first, which sets the exact capacity for the
            // refusals below.
            const int enough = decode(dec, packet, 8192, k);
            ASSERT_EQ(enough, block);
            sonaDeleteDecState(dec);

            // A new decoder has not yet met this packet. After four refusals it must still give
            // the whole count, so a refused packet may not be marked as received.
            dec = sonaNewDecState();
            for (int capacity : {enough - 1, 0, -1, INT_MIN})
                EXPECT_EQ(decode(dec, packet, capacity, k), 0);
            EXPECT_EQ(decode(dec, packet, enough, k), enough);
            sonaDeleteDecState(dec);
        }
    }
}

TEST_F(BadInput, NullBuffersAndRecordsAreRefused) {
    constexpr int kRoom = SONA_MAX_WIDE_BLOCK_SAMPLES;
    std::vector<int16_t> samples(kRoom, 100);
    std::vector<uint8_t> bytes(1024, 0);
    for (int codec : codecs_with_packets()) {
        SCOPED_TRACE(codec);
        SonaEncState *enc = sonaNewEncState();
        const int block = block_length(codec);
        sonaEncStateSetCodec(enc, codec);
        // One argument is null at a time and the others are good, so each refusal has a single
        // cause. The good call that follows uses the same encoder, which must still work; the
        // decoder below is treated the same way.
        EXPECT_EQ(sonaPacketEncode(nullptr, block, samples.data(), 1024, nullptr, enc), 0);
        EXPECT_EQ(sonaPacketEncode(bytes.data(), block, nullptr, 1024, nullptr, enc), 0);
        const int n = sonaPacketEncode(bytes.data(), block, samples.data(), 1024, nullptr, enc);
        ASSERT_GT(n, 0);
        SonaDecState *dec = sonaNewDecState();
        EXPECT_EQ(sonaPacketDecode(nullptr, n, samples.data(), kRoom, nullptr, dec), 0);
        EXPECT_EQ(sonaPacketDecode(bytes.data(), n, nullptr, kRoom, nullptr, dec), 0);
        EXPECT_EQ(sonaPacketDecode(bytes.data(), n, samples.data(), kRoom, nullptr, nullptr), 0);
        EXPECT_EQ(sonaPacketDecode(bytes.data(), n, samples.data(), kRoom, nullptr, dec), block);
        sonaDeleteDecState(dec);
        sonaDeleteEncState(enc);
    }
    EXPECT_EQ(sonaPacketIsVoice(nullptr, 100), 0);
    EXPECT_EQ(sonaVOX(nullptr, samples.data(), 160), 0);
    // This call and the mix below return nothing to check; the test is that they come back without
    // touching the null pointers.
    sonaAGC(nullptr, samples.data(), 160);
    sonaMix(nullptr, nullptr, 2, 160);
    // The counts start at 160 so that the zeros expected afterwards must have been written by the
    // call.
    int in_count = 160, out_count = 160;
    sonaRateFlow(nullptr, samples.data(), samples.data() + 160, &in_count, &out_count);
    EXPECT_EQ(in_count, 0);
    EXPECT_EQ(out_count, 0);
    // Here the counts are null too, so there is nowhere to report the zeros.
    sonaRateFlow(nullptr, samples.data(), samples.data(), nullptr, nullptr);
    EXPECT_EQ(sonaDecStateGetCodec(nullptr), 0);
}

TEST_F(BadInput, UtilitiesWriteNothingForZeroOrNegativeCounts) {
    std::vector<int16_t> out(kGuard, kCanary);
    const std::vector<int16_t> a(kGuard, 1000);
    const int16_t *inputs[] = {a.data(), a.data()};
    for (int count : {0, -1, INT_MIN}) {
        sonaMix(out.data(), inputs, 2, count);
        // The first mix has no samples to write, while this one has four and no inputs to add up,
        // so it must write four zeros. The checks below tell the two apart: zeros in the first
        // four places, the canary after them.
        sonaMix(out.data(), inputs, count, 4);  // no inputs: silence
        EXPECT_TRUE(
            std::all_of(out.begin() + 4, out.end(), [](int16_t s) { return s == kCanary; }));
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 4, [](int16_t s) { return s == 0; }));
        // Puts the canary back over the four zeros, so the check at the end of the loop covers the
        // whole buffer for the calls below.
        std::fill(out.begin(), out.end(), kCanary);

        sona::Agc agc(1.0f);
        sonaAGC(agc.get(), out.data(), count);
        sona::Vox vox(100, 300);
        EXPECT_EQ(sonaVOX(vox.get(), a.data(), count), 0);
        sona::RateConverter rate(8000, 11025);
        // The counts go in as samples offered and room available, and come back as samples used
        // and written. Both are set again before the second call because the first has overwritten
        // them.
        int in_count = count, out_count = 8;
        sonaRateFlow(rate.get(), a.data(), out.data(), &in_count, &out_count);
        EXPECT_EQ(in_count, 0);
        EXPECT_EQ(out_count, 0);
        // Now there is input but no room: none of the 8 samples may be reported as used, or a
        // caller would skip them.
        in_count = 8, out_count = count;
        sonaRateFlow(rate.get(), a.data(), out.data(), &in_count, &out_count);
        EXPECT_EQ(in_count, 0);
        EXPECT_EQ(out_count, 0);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == kCanary; }));
    }
}

}  // namespace
