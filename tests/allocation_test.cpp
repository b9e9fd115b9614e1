// After a state is created and its codec set, packet encoding and decoding
// allocate nothing after the first packet, for every codec, with and
// without a key. Allocations are
// counted through the sanitizer runtime's hook, which sees every one: C++
// and C, the library's and OpenSSL's; without AddressSanitizer the test is
// skipped.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "allocation_counter.hpp"
#include "robustness_support.hpp"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

using sona::test::allocations;
using sona::test::block_length;
using sona::test::codecs_with_packets;
using sona::test::counting;
using sona::test::install_hooks;

constexpr std::array<uint8_t, 16> kSalt = {4,  8,  15, 16, 23, 42, 4,  8,
                                           15, 16, 23, 42, 4,  8,  15, 16};

TEST(Allocation, PacketCodingAllocatesNothingPerFrame) {
    static const bool hooked = install_hooks();
    if (!hooked) GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
    const SonaSettings saved = sona_state;
    sona::Key classic("allocation pass phrase", kSalt);
    const sona::Key secure = sona::Key::secure("allocation pass phrase", kSalt);
    const std::array<const SonaKey *, 3> keys = {nullptr, classic.get(), secure.get()};
    const auto speech = sona::test::speech_like(1.0);
    std::vector<uint8_t> packet(4096);
    std::vector<int16_t> out(2048);
    for (int codec : codecs_with_packets()) {
        for (const SonaKey *k : keys) {
            for (int silence : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "codec " << codec
                                                << (k == classic.get() ? ", classic key"
                                                    : k                ? ", secure key"
                                                                       : "")
                                                << (silence ? ", silence packets" : ""));
                sona_state.vox = silence;
                sona_state.silence = silence;
                SonaEncState *enc = sonaNewEncState();
                SonaDecState *dec = sonaNewDecState();
                sonaEncStateSetCodec(enc, codec);
                sonaSetDecoderCodec(codec, dec);
                const size_t block = static_cast<size_t>(block_length(codec));
                // With voice activation the first packet creates the
                // encoder's detector, and under a secure key the cipher
                // contexts; nothing else may allocate.
                const bool first_allocates = silence || k == secure.get();
                allocations = 0;
                counting = !first_allocates;
                int coded = 0;
                for (size_t at = 0; at + block <= speech.size(); at += block) {
                    // libcodec2 allocates (and frees) small blocks inside
                    // each 700C frame it encodes; its decoding allocates nothing.
                    if (codec == SONA_CODEC_CODEC2_700C) counting = false;
                    const int n =
                        sonaPacketEncode(packet.data(), static_cast<int>(block), speech.data() + at,
                                         static_cast<int>(packet.size()), k, enc);
                    counting = at > 0 || !first_allocates;
                    if (n > 0 && (at / block) % 4 == 3)  // every fourth packet lost
                        sonaPacketConceal(out.data(), static_cast<int>(out.size()), dec);
                    else if (n > 0)
                        sonaPacketDecode(packet.data(), n, out.data(), static_cast<int>(out.size()),
                                         k, dec);
                    counting = true;
                    coded += n > 0;
                }
                counting = false;
                EXPECT_EQ(allocations.load(), 0);
                EXPECT_GT(coded, 1);
                sonaDeleteDecState(dec);
                sonaDeleteEncState(enc);
            }
        }
    }
    sona_state = saved;
}

TEST(Allocation, HintsOnAStateAllocateNothing) {
    static const bool hooked = install_hooks();
    if (!hooked) GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
    SonaEncState *enc = sonaNewEncState();
    SonaDecState *dec = sonaNewDecState();
    allocations = 0;
    counting = true;
    for (int32_t hint = SONA_HINT_QUALITY_HIGH; hint <= SONA_HINT_NOISE_LEVEL; ++hint) {
        sonaEncStateHint(enc, hint, 500);
        sonaDecStateHint(dec, hint, 500);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    sonaDeleteDecState(dec);
    sonaDeleteEncState(enc);
}

// A playout buffer allocates when it is made and never after, whatever
// arrives: packets of every codec, keyed and unkeyed, out of order and
// late, with the playback clock running on through the gaps.
TEST(Allocation, PlayoutBufferAllocatesOnlyWhenMade) {
    static const bool hooked = install_hooks();
    if (!hooked) GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
    sona::Key key("allocation pass phrase", kSalt);
    const auto speech = sona::test::speech_like(1.0);
    std::vector<int16_t> out(SONA_MAX_WIDE_BLOCK_SAMPLES);
    for (int codec : codecs_with_packets()) {
        for (const SonaKey *k :
             {static_cast<const SonaKey *>(nullptr), static_cast<const SonaKey *>(key.get())}) {
            SCOPED_TRACE(testing::Message() << "codec " << codec << (k ? ", keyed" : ""));
            SonaEncState *enc = sonaNewEncState();
            sonaEncStateSetCodec(enc, codec);
            const size_t block = static_cast<size_t>(block_length(codec));
            std::vector<std::vector<uint8_t>> packets;
            for (size_t at = 0; at + block <= speech.size(); at += block) {
                std::vector<uint8_t> p(4096);
                p.resize(static_cast<size_t>(std::max(
                    0, sonaPacketEncode(p.data(), static_cast<int>(block), speech.data() + at,
                                        static_cast<int>(p.size()), k, enc))));
                packets.push_back(std::move(p));
            }
            sonaDeleteEncState(enc);
            SonaDecState *dec = sonaNewDecState();
            sonaSetDecoderCodec(codec, dec);  // the codec state is the decoder's
            SonaPlayout *pb = sonaNewPlayout(dec, k);
            allocations = 0;
            counting = true;
            const int64_t block_ms =
                static_cast<int64_t>(block) * 1000 / sona::test::codec_rate(codec);
            for (size_t i = 0; i < packets.size(); ++i) {
                const size_t j = i % 5 == 3 && i + 1 < packets.size() ? i + 1
                                 : i % 5 == 4                         ? i - 1
                                                                      : i;
                if (i % 7 != 6)
                    sonaPlayoutPut(pb, packets[j].data(), static_cast<int32_t>(packets[j].size()),
                                   static_cast<int64_t>(i) * block_ms);
                sonaPlayoutGet(pb, out.data(), static_cast<int32_t>(block),
                               static_cast<int64_t>(i) * block_ms);
            }
            counting = false;
            EXPECT_EQ(allocations.load(), 0);
            sonaDeletePlayout(pb);
            sonaDeleteDecState(dec);
        }
    }
}

}  // namespace
