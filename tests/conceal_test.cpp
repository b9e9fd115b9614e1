// Loss concealment over every codec of the build: joins without steps,
// the fade to silence or comfort noise, repeatability, and the sequence-gap
// rule for gaps the host filled with concealment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "packet_support.hpp"
#include "robustness_support.hpp"
#include "sona.h"
#include "support/signals.hpp"
#include "waveform_conceal.hpp"

namespace {

using sona::test::block_length;
using sona::test::codecs_with_packets;

constexpr int kCapacity = 4096;

std::vector<std::vector<uint8_t>> encode_stream(int codec, const std::vector<int16_t> &speech) {
    SonaEncState *enc = sonaNewEncState();
    const size_t block = static_cast<size_t>(block_length(codec));
    sonaEncStateSetCodec(enc, codec);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at + block <= speech.size(); at += block) {
        std::vector<uint8_t> p(kCapacity);
        p.resize(static_cast<size_t>(sonaPacketEncode(
            p.data(), static_cast<int>(block), speech.data() + at, kCapacity, nullptr, enc)));
        packets.push_back(p);
    }
    sonaDeleteEncState(enc);
    return packets;
}

// Decodes the packets, concealing those marked lost; `starts` receives the
// output index where each packet's samples begin.
std::vector<int16_t> play(const std::vector<std::vector<uint8_t>> &packets,
                          const std::set<size_t> &lost, std::vector<size_t> *starts = nullptr) {
    SonaDecState *dec = sonaNewDecState();
    std::vector<int16_t> out, buf(kCapacity);
    for (size_t i = 0; i < packets.size(); ++i) {
        if (starts) starts->push_back(out.size());
        std::vector<uint8_t> p = packets[i];
        const int n = lost.count(i) ? sonaPacketConceal(buf.data(), kCapacity, dec)
                                    : sonaPacketDecode(p.data(), static_cast<int>(p.size()),
                                                       buf.data(), kCapacity, nullptr, dec);
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    sonaDeleteDecState(dec);
    return out;
}

int largest_step(const std::vector<int16_t> &x, size_t from, size_t to) {
    int step = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < x.size(); ++i)
        step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}

// Lengths in the tests are in samples at 8000 samples/s, times `scale` for
// the faster codecs, whose material is brought to their rate.
class Conceal : public sona::test::PacketTest, public ::testing::WithParamInterface<int> {
protected:
    const size_t scale = static_cast<size_t>(sona::test::rate_scale(GetParam()));
    const std::vector<int16_t> speech =
        sona::test::at_codec_rate(sona::test::speech_like(2.0), GetParam());
    int block() const { return block_length(GetParam()); }
    // The packet that starts nearest to a time in the speech, in seconds.
    size_t packet_at(double seconds) const {
        return static_cast<size_t>(seconds * 8000.0 * static_cast<double>(scale) / block() + 0.5);
    }
};

TEST_P(Conceal, SingleDoubleAndBurstLossesJoinWithoutSteps) {
    // The loss-free run draws other phases than the lossy one, so its steps
    // bound nothing.
    if (sona::test::is_codec2(GetParam()))
        GTEST_SKIP() << "libcodec2 draws its phases from one generator for the whole process";
    const auto packets = encode_stream(GetParam(), speech);
    const std::vector<int16_t> clean = play(packets, {});

    std::set<size_t> lost;
    const size_t single = packet_at(0.3), twice = packet_at(0.6), burst = packet_at(0.9);
    lost.insert(single);
    lost.insert({twice, twice + 1});
    for (size_t i = 0; i < 4; ++i) lost.insert(burst + i);
    std::vector<size_t> starts;
    const std::vector<int16_t> out = play(packets, lost, &starts);
    ASSERT_EQ(out.size(), clean.size());

    // The step into each loss, and those out of it over the 10 ms the join
    // lasts, against the loss-free signal's steps from 50 ms before the loss
    // (whose sound the stand-in carries on) to the end of the join.
    for (const auto &[first, count] : {std::pair{single, size_t{1}}, {twice, 2}, {burst, 4}}) {
        const size_t begin = starts[first], end = starts[first + count];
        const int own_step = largest_step(clean, begin - 400 * scale, end + 80 * scale);
        EXPECT_LE(largest_step(out, begin, begin + 1), own_step) << "into loss at " << first;
        EXPECT_LE(largest_step(out, end, end + 80 * scale), own_step) << "out of loss at " << first;
    }
}

TEST_P(Conceal, LongLossFadesToSilence) {
    sona_state.silence = 0;
    const auto packets = encode_stream(GetParam(), speech);
    const size_t at = packet_at(0.5);
    std::vector<int16_t> buf(kCapacity);
    std::vector<int16_t> last;
    for (size_t i = 0; i < at; ++i) last = decode(packets[i]);
    std::vector<int16_t> out;
    while (out.size() < 1600 * scale) {
        const int n = sonaPacketConceal(buf.data(), kCapacity, dec);
        ASSERT_EQ(n, static_cast<int>(last.size()));
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    // Full level at first, nothing from 60 ms on.
    EXPECT_GT(sona::test::rms(std::span(out).first(80 * scale)), 0.25 * sona::test::rms(last));
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(480 * scale), out.end(),
                            [](int16_t s) { return s == 0; }));
}

TEST_P(Conceal, LongLossFadesToComfortNoise) {
    sona_state.silence = 1;
    const auto packets = encode_stream(GetParam(), speech);
    for (size_t i = 0; i < packet_at(0.5); ++i) decode(packets[i]);
    std::vector<int16_t> buf(kCapacity), out;
    while (out.size() < 1600 * scale) {
        const int n = sonaPacketConceal(buf.data(), kCapacity, dec);
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    const auto tail = std::span(out).subspan(480 * scale);
    const int level = sona_state.noise_level;
    EXPECT_TRUE(
        std::all_of(tail.begin(), tail.end(), [&](int16_t s) { return std::abs(s) <= level; }));
    EXPECT_GT(sona::test::rms(tail), level / 4.0);
}

TEST_P(Conceal, SameLossesGiveSameSamples) {
    if (sona::test::is_codec2(GetParam()))
        GTEST_SKIP() << "libcodec2 draws its phases from one generator for the whole process";
    const auto packets = encode_stream(GetParam(), speech);
    std::set<size_t> lost;
    for (size_t i = 5; i < packets.size(); i += 7) lost.insert({i, i + 1});
    // Each decoder draws its noise from its own state.
    const std::vector<int16_t> first = play(packets, lost);
    EXPECT_EQ(first, play(packets, lost));
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, Conceal, ::testing::ValuesIn(codecs_with_packets()),
                         [](const auto &info) { return std::to_string(info.param); });

// The waveform stand-in repeats the period of a steady vowel, found to the
// sample over the whole range of pitch (a half-rate search refined at full
// rate), whatever the ring's position.
TEST(WaveformConceal, RepeatsThePeriodOfAVowel) {
    for (const double period : {40.0, 50.0, 64.0, 80.0, 91.5, 100.0, 117.0, 120.0}) {
        const auto vowel = sona::test::vowel(8000.0 / period, 0.3);
        for (const size_t skip : {0, 37, 301}) {
            sona::WaveformHistory h;
            h.end = static_cast<int32_t>(skip) % sona::WaveformHistory::kSize;
            sona::record(h, vowel.data(), static_cast<int32_t>(vowel.size() - skip));
            std::array<int16_t, 160> out;
            sona::substitute(h, out, 0);
            EXPECT_NEAR(h.pitch, period, 0.5) << "period " << period << ", skip " << skip;
        }
    }
}

// After a loss, a decoder without memory decodes the next packet as without
// the loss, and the join changes it only where the jump into it is steeper
// than its own steps over its first pitch period (1 to 10 ms): then over at
// most its first quarter pitch period, and never past 15 ms.
TEST(WaveformConceal, JoinChangesTheNextPacketOnlyForASteepJump) {
    const auto speech = sona::test::speech_like(2.0);
    for (const int codec : {SONA_CODEC_ULAW, SONA_CODEC_ADPCM}) {
        SCOPED_TRACE(codec);
        const auto packets = encode_stream(codec, speech);
        const std::vector<int16_t> clean = play(packets, {});
        std::set<size_t> lost;
        for (size_t i = 10; i + 1 < packets.size(); i += 5) lost.insert(i);
        std::vector<size_t> starts;
        const std::vector<int16_t> out = play(packets, lost, &starts);
        int untouched = 0, joined = 0;
        for (const size_t i : lost) {
            const size_t from = starts[i + 1], to = starts[i + 2];
            const int jump = std::abs(clean[from] - out[from - 1]);
            const auto at = [](const std::vector<int16_t> &x, size_t k) {
                return x.begin() + static_cast<std::ptrdiff_t>(k);
            };
            const bool same = std::equal(at(out, from), at(out, to), at(clean, from));
            if (jump <= largest_step(clean, from + 1, from + 9)) {
                EXPECT_TRUE(same) << i + 1;
            }
            if (jump > largest_step(clean, from + 1, from + 81)) {
                EXPECT_FALSE(same) << i + 1;
            }
            EXPECT_TRUE(std::equal(at(out, from + 120), at(out, to), at(clean, from + 120)));
            (same ? untouched : joined)++;
        }
        EXPECT_GT(untouched, 0);
        EXPECT_GT(joined, 0);
    }
}

using ConcealCalls = sona::test::PacketTest;

TEST_F(ConcealCalls, CountAndArguments) {
    std::vector<int16_t> buf(kCapacity);
    EXPECT_EQ(sonaPacketConceal(buf.data(), kCapacity, dec), 0);  // nothing decoded yet
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    decode(encode(std::vector<int16_t>(200, 100)));
    EXPECT_EQ(sonaPacketConceal(buf.data(), kCapacity, dec), 200);
    EXPECT_EQ(sonaPacketConceal(buf.data(), 50, dec), 50);
    EXPECT_EQ(sonaPacketConceal(nullptr, kCapacity, dec), 0);
    EXPECT_EQ(sonaPacketConceal(buf.data(), 0, dec), 0);
    EXPECT_EQ(sonaPacketConceal(buf.data(), kCapacity, nullptr), 0);
    sonaSetDecoderCodec(SONA_CODEC_GSM, dec);
    EXPECT_EQ(sonaPacketConceal(buf.data(), kCapacity, dec), 0);  // nothing decoded with GSM yet
}

TEST_F(ConcealCalls, AfterSilencePacketIsSilence) {
    sonaEncStateSetCodec(enc, SONA_CODEC_GSM);
    const auto speech = sona::test::vowel(120, 0.2);
    for (size_t at = 0; at + 160 <= speech.size(); at += 160)
        decode(encode(std::vector<int16_t>(speech.begin() + at, speech.begin() + at + 160)));
    ASSERT_EQ(decode({SONA_CODEC_SILENCE, 0, 160}).size(), 160u);
    std::vector<int16_t> buf(kCapacity, 1);
    ASSERT_EQ(sonaPacketConceal(buf.data(), kCapacity, dec), 160);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 160, [](int16_t s) { return s == 0; }));
}

// A gap covered by as many concealment calls as packets are missing keeps the
// GSM state; any other gap resets it; with sequence numbers and under a
// secure key alike. A kept state follows the concealment, so it decodes
// exactly as a stream without sequence numbers, where nothing counts as
// lost, after the same concealment calls (past the join, at most 10 ms).
TEST_F(ConcealCalls, GapFilledByConcealmentKeepsCodecState) {
    const uint8_t bytes[32] = {7};
    SonaKey *secure = sonacryptNewSecureKeyFromBytes(bytes);
    ASSERT_NE(secure, nullptr);
    const auto speech = sona::test::speech_like(0.5);
    const auto stream = [&](const SonaKey *key) {
        SonaEncState *e = sonaNewEncState();
        sonaEncStateSetCodec(e, SONA_CODEC_GSM);
        std::vector<std::vector<uint8_t>> packets;
        for (size_t at = 0; at + 160 <= speech.size(); at += 160) {
            std::vector<uint8_t> p(kCapacity);
            p.resize(static_cast<size_t>(
                sonaPacketEncode(p.data(), 160, speech.data() + at, kCapacity, key, e)));
            packets.push_back(p);
        }
        sonaDeleteEncState(e);
        return packets;
    };
    const size_t gap = 10;
    // The samples past the join of the packet `missing` packets after `gap`:
    // decoded after `conceals` concealment calls, or (conceals < 0) by a
    // fresh decoder.
    const auto after_gap = [&](const std::vector<std::vector<uint8_t>> &packets, const SonaKey *key,
                               size_t missing, int conceals) {
        SonaDecState *d = sonaNewDecState();
        std::vector<int16_t> buf(kCapacity);
        const auto play = [&](std::vector<uint8_t> p) {
            return sonaPacketDecode(p.data(), static_cast<int>(p.size()), buf.data(), kCapacity,
                                    key, d);
        };
        for (size_t i = 0; i < gap && conceals >= 0; ++i) play(packets[i]);
        for (int k = 0; k < conceals; ++k) sonaPacketConceal(buf.data(), kCapacity, d);
        const int n = play(packets[gap + missing]);
        sonaDeleteDecState(d);
        return std::vector<int16_t>(buf.begin() + 80, buf.begin() + n);
    };
    const auto plain = stream(nullptr);
    // Without sequence numbers nothing counts as lost: what a kept state decodes.
    auto unnumbered = plain;
    for (auto &p : unnumbered) {
        p[0] &= static_cast<uint8_t>(~SONA_PACKET_SEQUENCE);
        p.erase(p.begin() + 1, p.begin() + 3);
    }
    for (const SonaKey *key :
         {static_cast<const SonaKey *>(nullptr), static_cast<const SonaKey *>(secure)}) {
        const auto packets = key ? stream(key) : plain;
        for (size_t missing : {1, 3}) {
            SCOPED_TRACE(testing::Message() << missing << (key ? " secure" : ""));
            std::vector<std::vector<uint8_t>> next(unnumbered.begin(), unnumbered.begin() + gap);
            next.push_back(unnumbered[gap + missing]);
            const int calls = static_cast<int>(missing);
            const auto kept = after_gap(next, nullptr, 0, calls);
            const auto fresh = after_gap(packets, key, missing, -1);
            EXPECT_EQ(after_gap(packets, key, missing, calls), kept);
            EXPECT_NE(kept, fresh);
            EXPECT_NE(kept, after_gap(next, nullptr, 0, 0));  // the state followed the concealment
            EXPECT_EQ(after_gap(packets, key, missing, 0), fresh);
            EXPECT_EQ(after_gap(packets, key, missing, calls + 1), fresh);
            EXPECT_EQ(after_gap(packets, key, missing, calls - 1), fresh);
        }
    }
    sonacryptDeleteKey(secure);
}

}  // namespace
