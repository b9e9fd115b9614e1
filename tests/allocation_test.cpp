// After a state is created and its codec set, packet encoding and decoding
// allocate nothing after the first packet, for every codec, with and
// without a key. Allocations are
// counted through the sanitizer runtime's hook, which sees every one: C++
// and C, the library's and OpenSSL's; without AddressSanitizer the test is
// skipped.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <vector>

#include "allocation_counter.hpp"
#include "robustness_support.hpp"
#include "sona.hpp"
#include "states.hpp"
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

// Packets of every codec in turn, a few of each, round after round, from
// one encoder per codec numbering them as one stream; with the samples they
// hold and the times they last, in milliseconds.
struct MixedStream {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int64_t> lasts_ms;
    std::vector<int32_t> samples;
};
constexpr int kRounds = 3;
constexpr int kPacketsInARow = 3;
MixedStream mixed_stream(const SonaKey *key) {
    const auto speech = sona::test::speech_like(1.0);
    std::vector<SonaEncState *> encoders;
    std::vector<size_t> at;
    for (int codec : codecs_with_packets()) {
        encoders.push_back(sonaNewEncState());
        sonaEncStateSetCodec(encoders.back(), codec);
        at.push_back(0);
    }
    MixedStream s;
    uint16_t sequence = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (size_t c = 0; c < encoders.size(); ++c) {
            const int codec = codecs_with_packets()[c];
            const size_t block = static_cast<size_t>(block_length(codec));
            for (int k = 0; k < kPacketsInARow; ++k, at[c] += block) {
                std::vector<uint8_t> p(4096);
                encoders[c]->counter = sequence;
                const int n = sonaPacketEncode(p.data(), static_cast<int>(block),
                                               speech.data() + at[c] % (speech.size() - block),
                                               static_cast<int>(p.size()), key, encoders[c]);
                if (n <= 0) continue;
                sequence = encoders[c]->counter;
                p.resize(static_cast<size_t>(n));
                s.packets.push_back(std::move(p));
                s.lasts_ms.push_back(static_cast<int64_t>(block) * 1000 /
                                     sona::test::codec_rate(codec));
                s.samples.push_back(static_cast<int32_t>(block));
            }
        }
    }
    for (SonaEncState *enc : encoders) sonaDeleteEncState(enc);
    return s;
}

// Runs `call` for each packet of the stream and checks how it allocated: a
// codec's decoder state is made on its first packet and kept, so no more
// calls allocate than there are codecs (and `converters`, made as the
// stream first meets each other rate), and none in the last round (a
// playout buffer decodes a little after the packets arrive).
void expect_one_state_per_codec(const MixedStream &s, const std::function<void(size_t)> &call,
                                long converters = 0) {
    const size_t last_round = s.packets.size() - s.packets.size() / kRounds;
    long calls_allocating = 0, later = 0;
    for (size_t i = 0; i < s.packets.size(); ++i) {
        allocations = 0;
        counting = true;
        call(i);
        counting = false;
        calls_allocating += allocations.load() > 0;
        if (i >= last_round) later += allocations.load();
    }
    EXPECT_GT(s.packets.size(), 2 * codecs_with_packets().size());
    EXPECT_LE(calls_allocating, static_cast<long>(codecs_with_packets().size()) + converters);
    EXPECT_EQ(later, 0) << "a decoder coming back to a codec allocated";
}

TEST(Allocation, MixedCodecsAllocateOnceForEachCodec) {
    static const bool hooked = install_hooks();
    if (!hooked) GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
    sona::Key key("allocation pass phrase", kSalt);
    std::vector<int16_t> out(SONA_MAX_WIDE_BLOCK_SAMPLES);
    for (const SonaKey *k :
         {static_cast<const SonaKey *>(nullptr), static_cast<const SonaKey *>(key.get())}) {
        SCOPED_TRACE(k ? "keyed" : "no key");
        MixedStream s = mixed_stream(k);
        SonaDecState *dec = sonaNewDecState();
        expect_one_state_per_codec(s, [&](size_t i) {
            EXPECT_EQ(
                sonaPacketDecode(s.packets[i].data(), static_cast<int32_t>(s.packets[i].size()),
                                 out.data(), static_cast<int32_t>(out.size()), k, dec),
                s.samples[i]);
        });
        sonaDeleteDecState(dec);
    }
}

// The same through a playout buffer, the playback clock running on, at
// 8000 samples/s and at 16000, where the stream's changes of rate go
// through converters, one made for each other codec rate it meets.
// The codec rates of the build other than `rate`.
long other_rates(int32_t rate) {
    std::set<int32_t> rates;
    for (int codec : codecs_with_packets()) rates.insert(sona::test::codec_rate(codec));
    return static_cast<long>(rates.size()) - static_cast<long>(rates.count(rate));
}

TEST(Allocation, PlayoutBufferFedMixedCodecsAllocatesOnceForEachCodec) {
    static const bool hooked = install_hooks();
    if (!hooked) GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
    sona::Key key("allocation pass phrase", kSalt);
    std::vector<int16_t> out(SONA_MAX_WIDE_BLOCK_SAMPLES);
    for (int32_t rate : {8000, 16000})
        for (const SonaKey *k :
             {static_cast<const SonaKey *>(nullptr), static_cast<const SonaKey *>(key.get())}) {
            SCOPED_TRACE(testing::Message() << rate << (k ? ", keyed" : ", no key"));
            const MixedStream s = mixed_stream(k);
            SonaDecState *dec = sonaNewDecState();
            SonaPlayout *pb = sonaNewPlayoutAtRate(dec, k, rate);
            int64_t now = 0;
            expect_one_state_per_codec(
                s,
                [&](size_t i) {
                    EXPECT_EQ(sonaPlayoutPut(pb, s.packets[i].data(),
                                             static_cast<int32_t>(s.packets[i].size()), now),
                              1);
                    const auto count = static_cast<int32_t>(s.lasts_ms[i] * rate / 1000);
                    EXPECT_EQ(sonaPlayoutGet(pb, out.data(), count, now), count);
                    now += s.lasts_ms[i];
                },
                other_rates(rate));
            sonaDeletePlayout(pb);
            sonaDeleteDecState(dec);
        }
}

}  // namespace
