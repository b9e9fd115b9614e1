// Encoder and decoder pairs of every codec through a simulated network that
// loses packets (at random and in bursts), reorders, duplicates and damages
// them and injects forged ones, keyed and unkeyed, with codec switches
// mid-stream and the sequence numbers crossing the 16-bit wrap; decoded
// directly and through the playout buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "robustness_support.hpp"
#include "sona.hpp"
#include "states.hpp"
#include "support/signals.hpp"

namespace {

using sona::test::block_length;
using sona::test::codecs_with_packets;
using sona::test::sequence_outcome;

constexpr int kCapacity = 4096;
constexpr int16_t kCanary = 0x5A5A;

struct Sent {
    std::vector<uint8_t> bytes;
    int stream_codec;  // the encoder's codec (silence packets included)
    int samples;       // what the packet decodes to
};

struct Delivered {
    std::vector<uint8_t> bytes;
    int index;  // into the sent packets; -1 for damaged and forged packets
    int time;
};

struct Traffic {
    long pushed = 0, lost = 0, duplicated = 0, reordered = 0, damaged = 0, forged = 0;
};
Traffic totals;

// An encoder that starts 40 packets before the sequence wrap and switches
// codec for the middle third of the stream.
std::vector<Sent> send_stream(int codec, int other, const SonaKey *key) {
    SonaEncState *enc = sonaNewEncState();
    enc->counter = 65536 - 40;
    const auto speech = sona::test::speech_like(10.0);
    std::vector<Sent> sent;
    for (int third = 0; third < 3; ++third) {
        const int c = third == 1 ? other : codec;
        sonaEncStateSetCodec(enc, c);
        const size_t block = static_cast<size_t>(block_length(c));
        for (size_t at = third * speech.size() / 3; at + block <= (third + 1) * speech.size() / 3;
             at += block) {
            std::vector<uint8_t> p(kCapacity);
            const int n = sonaPacketEncode(p.data(), static_cast<int>(block), speech.data() + at,
                                           kCapacity, key, enc);
            if (n <= 0) continue;
            p.resize(static_cast<size_t>(n));
            sent.push_back({std::move(p), c, static_cast<int>(block)});
        }
    }
    sonaDeleteEncState(enc);
    return sent;
}

// Random and burst loss, reordering, duplication, damage and forgery, all
// from one seeded generator so that every run sees the same traffic.
std::vector<Delivered> carry(const std::vector<Sent> &sent, bool keyed, uint32_t seed) {
    std::mt19937 rng(seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng); };
    std::vector<Delivered> out;
    bool burst = false;
    for (int i = 0; i < static_cast<int>(sent.size()); ++i) {
        burst = burst ? !chance(0.35) : chance(0.02);
        if (burst || chance(0.04)) {
            ++totals.lost;
            continue;
        }
        Delivered d{sent[i].bytes, i, 10 * i};
        if (chance(0.06)) {
            d.time += 10 * pick(1, 4) + 5;
            ++totals.reordered;
        }
        if (chance(0.03)) {
            auto &byte =
                d.bytes[static_cast<size_t>(pick(0, static_cast<int>(d.bytes.size()) - 1))];
            byte = static_cast<uint8_t>(byte ^ pick(1, 255));
            d.index = -1;
            ++totals.damaged;
        }
        if (chance(0.03)) {
            out.push_back({d.bytes, d.index, d.time + 10 * pick(1, 6) + 3});
            ++totals.duplicated;
        }
        out.push_back(std::move(d));
        if (chance(0.03)) {
            std::vector<uint8_t> forged(static_cast<size_t>(pick(3, 120)));
            for (auto &b : forged) b = static_cast<uint8_t>(pick(0, 255));
            const int ids[] = {pick(1, 11), SONA_CODEC_SILENCE, pick(0, 63)};
            forged[0] =
                static_cast<uint8_t>(ids[pick(0, 2)] | (pick(0, 1) ? SONA_PACKET_SEQUENCE : 0) |
                                     (keyed ? SONA_PACKET_SIGNED : 0));
            out.push_back({std::move(forged), -1, 10 * i + 7});
            ++totals.forged;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.time < b.time; });
    totals.pushed += static_cast<long>(out.size());
    return out;
}

std::vector<int16_t> decode(SonaDecState *dec, std::vector<uint8_t> packet, const SonaKey *key) {
    std::vector<int16_t> out(kCapacity + 16, kCanary);
    const int n = sonaPacketDecode(packet.data(), static_cast<int>(packet.size()), out.data(),
                                   kCapacity, key, dec);
    EXPECT_TRUE(
        std::all_of(out.begin() + kCapacity, out.end(), [](int16_t s) { return s == kCanary; }));
    EXPECT_GE(n, 0);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

struct Snapshot {
    int codec;
    uint16_t last_sequence;
    void *codec_state;
    bool operator==(const Snapshot &) const = default;
};
Snapshot snapshot(const SonaDecState &dec) {
    return {dec.codec, dec.last_sequence, dec.codec_state};
}

// Packets this many frames after a loss must be back near the level of a
// decoder that saw the whole stream: nine in ten within a factor of 4, and
// none off by more than 16. (A CELP decoder whose adaptive codebook missed
// frames in a voiced stretch stays off by up to about 7 until the next pause.)
constexpr int kRecoveryPackets = 4;
constexpr double kNear = 4, kFar = 16;

void run(int codec, int other, const SonaKey *key, uint32_t seed) {
    SCOPED_TRACE(testing::Message()
                 << "codec " << codec << " then " << other << (key ? ", keyed" : ""));
    const auto sent = send_stream(codec, other, key);
    ASSERT_GT(sent.size(), 30u);

    SonaDecState *reference = sonaNewDecState();
    std::vector<std::vector<int16_t>> clean;
    for (const auto &s : sent) clean.push_back(decode(reference, s.bytes, key));
    sonaDeleteDecState(reference);

    SonaDecState *dec = sonaNewDecState();
    // run_length: accepted packets in a row, each the successor of the one
    // before, since the last disruption. Without a key a damaged packet may
    // leave garbage in the codec state, which only a reset or a new codec
    // state clears: levels are not compared while the state is tainted.
    int run_length = 0, previous = -1, checked = 0, off = 0;
    bool tainted = false;
    for (const auto &d : carry(sent, key != nullptr, seed)) {
        const Snapshot before = snapshot(*dec);
        const bool sequenced = d.bytes.size() >= 3 && (d.bytes[0] & SONA_PACKET_SEQUENCE);
        const uint16_t s = sequenced ? static_cast<uint16_t>(d.bytes[1] << 8 | d.bytes[2]) : 0;
        const auto out = decode(dec, d.bytes, key);
        if (d.index < 0) {
            if (key) {
                EXPECT_TRUE(out.empty()) << "a damaged or forged packet decoded";
                EXPECT_EQ(snapshot(*dec), before)
                    << "a damaged or forged packet changed the decoder";
            } else if (snapshot(*dec) != before || !out.empty()) {
                run_length = 0;
                tainted = true;
            }
            continue;
        }
        const Sent &p = sent[static_cast<size_t>(d.index)];
        const auto outcome = sequence_outcome(before.last_sequence, s);
        EXPECT_EQ(dec->last_sequence, outcome.last_sequence);
        if (!outcome.accepted) {
            EXPECT_TRUE(out.empty()) << "late packet decoded";
            continue;
        }
        ASSERT_EQ(static_cast<int>(out.size()), p.samples);
        const bool reset =
            s != before.last_sequence && s != static_cast<uint16_t>(before.last_sequence + 1);
        if (reset || dec->codec_state != before.codec_state) tainted = false;
        const bool continues = previous >= 0 && d.index == previous + 1 &&
                               p.stream_codec == sent[static_cast<size_t>(previous)].stream_codec;
        run_length = continues ? run_length + 1 : 0;
        previous = d.index;
        const double ref = sona::test::rms(clean[static_cast<size_t>(d.index)]);
        const double got = sona::test::rms(out);
        if (run_length >= kRecoveryPackets && !tainted && ref > 300) {
            ++checked;
            // Codec 2's level from packet to packet follows the random
            // phases libcodec2 draws for the whole process, which this
            // decoder and the reference draw in turn: the far bounds only.
            if (!sona::test::is_codec2(p.stream_codec))
                off += got > ref * kNear || got < ref / kNear;
            EXPECT_LT(got, ref * kFar) << "garbage after a loss, packet " << d.index;
            EXPECT_GT(got, ref / kFar) << "silence after a loss, packet " << d.index;
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_LE(off * 10, checked) << off << " of " << checked
                                 << " packets off the level after a loss";
    sonaDeleteDecState(dec);
}

// The same traffic through a playout buffer at a 20 ms playback clock: the
// carried times become milliseconds on the sender's clock (each unit of
// extra delay two milliseconds). With a key nothing damaged or forged gets
// in, duplicates of a packet taken are refused, every call writes what it
// was asked for, and the audio keeps the level of the clean decode.
void run_through_playout(int codec, int other, const SonaKey *key, uint32_t seed) {
    SCOPED_TRACE(testing::Message()
                 << "playout, codec " << codec << " then " << other << (key ? ", keyed" : ""));
    const auto sent = send_stream(codec, other, key);
    std::vector<double> sent_ms{0};
    std::vector<int16_t> clean;
    int64_t clean_narrowband = 0;  // the clean decode's length at the buffer's 8000 samples/s
    SonaDecState *reference = sonaNewDecState();
    for (const auto &s : sent) {
        sent_ms.push_back(sent_ms.back() + s.samples / 8.0);
        const auto out = decode(reference, s.bytes, key);
        clean.insert(clean.end(), out.begin(), out.end());
        clean_narrowband +=
            static_cast<int64_t>(out.size()) * 8000 / sonaDecStateSampleRate(reference);
    }
    sonaDeleteDecState(reference);

    auto delivered = carry(sent, key != nullptr, seed);
    auto arrival = [&](const Delivered &d) {
        const size_t k = std::min(static_cast<size_t>(d.time / 10), sent.size() - 1);
        return static_cast<int64_t>(sent_ms[k] + 2.0 * (d.time - 10.0 * static_cast<double>(k)));
    };
    std::stable_sort(
        delivered.begin(), delivered.end(),
        [&](const Delivered &a, const Delivered &b) { return arrival(a) < arrival(b); });
    SonaDecState *dec = sonaNewDecState();
    SonaPlayout *pb = sonaNewPlayout(dec, key);
    std::vector<bool> taken(sent.size());
    std::vector<int16_t> played, block(160 + 16);
    size_t next = 0;
    for (int64_t now = 0; now <= arrival(delivered.back()) + 1000; now += 20) {
        for (; next < delivered.size() && arrival(delivered[next]) <= now; ++next) {
            const Delivered &d = delivered[next];
            const int32_t took = sonaPlayoutPut(pb, d.bytes.data(),
                                                static_cast<int32_t>(d.bytes.size()), arrival(d));
            if (d.index < 0) {
                EXPECT_TRUE(!key || took == 0) << "a damaged or forged packet got in";
                continue;
            }
            EXPECT_TRUE(!taken[static_cast<size_t>(d.index)] || took == 0) << "a duplicate got in";
            if (took) taken[static_cast<size_t>(d.index)] = true;
        }
        std::fill(block.begin(), block.end(), kCanary);
        ASSERT_EQ(sonaPlayoutGet(pb, block.data(), 160, now), 160);
        EXPECT_TRUE(
            std::all_of(block.begin() + 160, block.end(), [](int16_t s) { return s == kCanary; }));
        played.insert(played.end(), block.begin(), block.begin() + 160);
    }
    SonaPlayoutStats st;
    sonaPlayoutGetStats(pb, &st);
    EXPECT_GE(st.packets_received, std::count(taken.begin(), taken.end(), true));
    EXPECT_GT(st.jitter_buffer_emitted_count, clean_narrowband / 2);
    const double ref = sona::test::rms(clean), got = sona::test::rms(played);
    EXPECT_LT(got, ref * 4);
    EXPECT_GT(got, ref / 4);
    sonaDeletePlayout(pb);
    sonaDeleteDecState(dec);
}

class Network : public testing::TestWithParam<bool> {
protected:
    SonaSettings saved = sona_state;
    void SetUp() override {
        sona_state.vox = 1;  // pauses become silence packets with comfort noise
        sona_state.silence = 1;
    }
    void TearDown() override { sona_state = saved; }
};

TEST_P(Network, EveryCodecSurvivesLossReorderDuplicationDamageAndForgery) {
    static constexpr uint8_t kSalt[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    sona::Key key("network pass phrase", kSalt);
    const auto &ids = codecs_with_packets();
    ASSERT_FALSE(ids.empty());
    totals = {};
    for (size_t i = 0; i < ids.size(); ++i)
        run(ids[i], ids[(i + 1) % ids.size()], GetParam() ? key.get() : nullptr,
            static_cast<uint32_t>(ids[i]) * 7919u);
    std::printf(
        "network: %ld packets pushed (%ld lost, %ld duplicated, %ld reordered, %ld damaged, "
        "%ld forged)\n",
        totals.pushed, totals.lost, totals.duplicated, totals.reordered, totals.damaged,
        totals.forged);
}

TEST_P(Network, EveryCodecThroughThePlayoutBuffer) {
    static constexpr uint8_t kSalt[16] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};
    sona::Key key("network pass phrase", kSalt);
    const auto &ids = codecs_with_packets();
    for (size_t i = 0; i < ids.size(); ++i)
        run_through_playout(ids[i], ids[(i + 1) % ids.size()], GetParam() ? key.get() : nullptr,
                            static_cast<uint32_t>(ids[i]) * 7919u);
}

INSTANTIATE_TEST_SUITE_P(Keys, Network, testing::Bool(),
                         [](const auto &info) { return info.param ? "Keyed" : "Unkeyed"; });

}  // namespace
