// The playout buffer: refusals, ordering, scripted network traces, time
// stretching without jumps, the target delay, and hostile streams that must
// not make it grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <vector>

#include "playout_quality.hpp"
#include "playout_state.hpp"
#include "sona.hpp"
#include "support/network_sim.hpp"
#include "support/signals.hpp"

namespace {

using Packets = std::vector<std::vector<uint8_t>>;
using sona::test::kPacketMs;
using sona::test::kPacketSamples;

constexpr uint8_t kSalt[16] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};

class Playout : public testing::Test {
protected:
    SonaSettings saved = sona_state;
    SonaDecState *dec = sonaNewDecState();
    void SetUp() override { sona_state.silence = 0; }
    void TearDown() override {
        sonaDeleteDecState(dec);
        sona_state = saved;
    }
};

int32_t put(SonaPlayout *pb, const std::vector<uint8_t> &p, int64_t arrival_ms) {
    return sonaPlayoutPut(pb, p.data(), static_cast<int32_t>(p.size()), arrival_ms);
}

// Packet i holds the constant level 500 + 120 i, so that the played audio
// tells which packets played in which order.
std::vector<int16_t> staircase(int packets) {
    std::vector<int16_t> pcm;
    for (int i = 0; i < packets; ++i)
        pcm.insert(pcm.end(), kPacketSamples, static_cast<int16_t>(500 + 120 * i));
    return pcm;
}

// The levels held for at least 16 samples, in order, each once.
std::vector<int16_t> plateaus(const std::vector<int16_t> &audio) {
    std::vector<int16_t> levels;
    for (size_t i = 0, run = 1; i < audio.size(); ++i, ++run) {
        if (i + 1 < audio.size() && audio[i + 1] == audio[i]) continue;
        if (run >= 16 && audio[i] != 0 && (levels.empty() || levels.back() != audio[i]))
            levels.push_back(audio[i]);
        run = 0;
    }
    return levels;
}

// Puts the packets in at the given arrival times and plays at 20 ms ticks
// until a second after the last arrival.
std::vector<int16_t> play(SonaPlayout *pb, const Packets &packets,
                          const std::vector<int64_t> &arrival) {
    std::vector<size_t> order(packets.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return arrival[a] < arrival[b]; });
    std::vector<int16_t> audio, block(kPacketSamples);
    size_t next = 0;
    for (int64_t now = 0; now <= arrival[order.back()] + 1000; now += kPacketMs) {
        for (; next < order.size() && arrival[order[next]] <= now; ++next)
            EXPECT_EQ(put(pb, packets[order[next]], arrival[order[next]]), 1)
                << "packet " << order[next];
        EXPECT_EQ(sonaPlayoutGet(pb, block.data(), kPacketSamples, now), kPacketSamples);
        audio.insert(audio.end(), block.begin(), block.end());
    }
    return audio;
}

TEST_F(Playout, RefusesBadArguments) {
    EXPECT_EQ(sonaNewPlayout(nullptr, nullptr), nullptr);
    sonaDeletePlayout(nullptr);
    SonaPlayout *pb = sonaNewPlayout(dec, nullptr);
    ASSERT_NE(pb, nullptr);
    const auto packet = sona::test::encode_blocks(staircase(1), SONA_CODEC_ULAW, nullptr)[0];
    std::vector<int16_t> out(32001, 7);
    struct Get {
        SonaPlayout *pb;
        int16_t *samples;
        int32_t count;
    };
    for (const Get &g :
         {Get{nullptr, out.data(), 160}, Get{pb, nullptr, 160}, Get{pb, out.data(), 0},
          Get{pb, out.data(), -1}, Get{pb, out.data(), 32001}})
        EXPECT_EQ(sonaPlayoutGet(g.pb, g.samples, g.count, 0), 0);
    EXPECT_EQ(out[0], 7) << "a refused call wrote";
    EXPECT_EQ(sonaPlayoutPut(nullptr, packet.data(), static_cast<int32_t>(packet.size()), 0), 0);
    EXPECT_EQ(sonaPlayoutPut(pb, nullptr, 161, 0), 0);
    EXPECT_EQ(sonaPlayoutPut(pb, packet.data(), -5, 0), 0);
    EXPECT_EQ(sonaPlayoutGet(pb, out.data(), 32000, 0), 32000);
    EXPECT_EQ(sonaPlayoutGet(pb, out.data(), 1, 4000), 1);
    SonaPlayoutStats st;
    sonaPlayoutGetStats(nullptr, &st);
    EXPECT_EQ(st.packets_received, 0);
    sonaPlayoutGetStats(pb, nullptr);
    sonaDeletePlayout(pb);
}

TEST_F(Playout, RefusesForgedDamagedLongDuplicateAndLatePackets) {
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "secure key" : "classic key");
        auto make_key = [&](const char *phrase) {
            return secure ? sona::Key::secure(phrase, kSalt) : sona::Key(phrase, kSalt);
        };
        const sona::Key key = make_key("playout pass phrase"),
                        other = make_key("another pass phrase");
        const Packets signed_packets =
            sona::test::encode_blocks(staircase(8), SONA_CODEC_ULAW, key.get());
        SonaDecState *d = sonaNewDecState();
        SonaPlayout *pb = sonaNewPlayout(d, key.get());

        auto damaged = signed_packets[1];
        damaged[14] ^= 0x40;
        SonaEncState *enc = sonaNewEncState();
        sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
        const auto long_pcm = staircase(7);  // 1120 samples: more than a packet may hold
        std::vector<uint8_t> too_long(2048);
        too_long.resize(static_cast<size_t>(
            sonaPacketEncode(too_long.data(), 1120, long_pcm.data(), 2048, key.get(), enc)));
        sonaDeleteEncState(enc);
        ASSERT_GT(too_long.size(), 1120u);
        const auto forged =
            sona::test::encode_blocks(staircase(2), SONA_CODEC_ULAW, other.get())[1];
        const auto unsigned_packet =
            sona::test::encode_blocks(staircase(2), SONA_CODEC_ULAW, nullptr)[1];

        EXPECT_EQ(put(pb, signed_packets[0], 0), 1);
        struct Refusal {
            const char *what;
            std::vector<uint8_t> packet;
        };
        for (const auto &r :
             {Refusal{"damaged", damaged}, Refusal{"forged", forged},
              Refusal{"unsigned", unsigned_packet}, Refusal{"too long", too_long},
              Refusal{"duplicate", signed_packets[0]}, Refusal{"too short", {0xC5, 0}}})
            EXPECT_EQ(put(pb, r.packet, 1), 0) << r.what;

        std::vector<int16_t> out(kPacketSamples), played;
        for (int64_t now = 0; now < 200; now += kPacketMs) {
            sonaPlayoutGet(pb, out.data(), kPacketSamples, now);
            played.insert(played.end(), out.begin(), out.end());
        }
        EXPECT_EQ(put(pb, signed_packets[2], 200), 1);
        for (int64_t now = 200; now < 400; now += kPacketMs) {
            sonaPlayoutGet(pb, out.data(), kPacketSamples, now);
            played.insert(played.end(), out.begin(), out.end());
        }
        EXPECT_EQ(plateaus(played).size(), 2u) << "packets 0 and 2 played";
        EXPECT_EQ(put(pb, signed_packets[1], 400), 0) << "too late: packet 2 has played";
        EXPECT_EQ(put(pb, signed_packets[2], 400), 0) << "a duplicate of a played packet";

        SonaPlayoutStats st;
        sonaPlayoutGetStats(pb, &st);
        if (!secure) {  // a secure key refuses the last two as replays before they count
            EXPECT_EQ(st.packets_received, 5);  // 0, its duplicate, 2, 1 late, 2 again
            EXPECT_EQ(st.packets_discarded, 1);
            EXPECT_EQ(st.packets_lost, 3 - 5);  // three expected, duplicates counted as received
        }
        sonaDeletePlayout(pb);
        sonaDeleteDecState(d);
    }
}

// Packets out of order within the buffer's delay still play in sequence,
// every one of them; without sequence numbers they play as they came.
TEST_F(Playout, PlaysBySequenceNumberOrArrival) {
    constexpr int kCount = 60;
    std::vector<int64_t> arrival(kCount);
    std::mt19937 rng(5);
    for (int i = 0; i < kCount; ++i) arrival[static_cast<size_t>(i)] = kPacketMs * i + 40;
    for (int i = 6; i + 1 < kCount; i += 3)  // swapped pairs
        std::swap(arrival[static_cast<size_t>(i)], arrival[static_cast<size_t>(i + 1)]);

    for (const bool sequenced : {true, false}) {
        SCOPED_TRACE(sequenced ? "sequence numbers" : "no sequence numbers");
        sona_state.use_sequence = sequenced;
        const Packets packets =
            sona::test::encode_blocks(staircase(kCount), SONA_CODEC_ULAW, nullptr);
        std::vector<int16_t> expected;
        std::vector<size_t> order(kCount);
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        if (!sequenced)
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return arrival[a] < arrival[b]; });
        for (size_t i : order) {
            int16_t level[kPacketSamples];
            auto copy = packets[i];
            ASSERT_EQ(sonaPacketDecode(copy.data(), static_cast<int32_t>(copy.size()), level,
                                       kPacketSamples, nullptr, dec),
                      kPacketSamples);
            if (expected.empty() || expected.back() != level[0]) expected.push_back(level[0]);
        }
        SonaDecState *playing = sonaNewDecState();
        SonaPlayout *pb = sonaNewPlayout(playing, nullptr);
        EXPECT_EQ(plateaus(play(pb, packets, arrival)), expected);
        SonaPlayoutStats st;
        sonaPlayoutGetStats(pb, &st);
        EXPECT_EQ(st.packets_discarded, 0);
        sonaDeletePlayout(pb);
        sonaDeleteDecState(playing);
    }
}

// A sender that starts again (a new encoder, sequence numbers from 0 while
// the playout is at 300) is followed after a few packets too late to play.
TEST_F(Playout, FollowsASenderThatStartsAgain) {
    const Packets first = sona::test::encode_blocks(staircase(300), SONA_CODEC_ULAW, nullptr);
    const Packets second = sona::test::encode_blocks(staircase(40), SONA_CODEC_ULAW, nullptr);
    SonaPlayout *pb = sonaNewPlayout(dec, nullptr);
    std::vector<int16_t> block(kPacketSamples);
    int64_t now = 0;
    int taken = 0;
    for (size_t i = 0; i < first.size() + second.size(); ++i, now += kPacketMs) {
        const auto &p = i < first.size() ? first[i] : second[i - first.size()];
        const int32_t took = put(pb, p, now);
        if (i >= first.size()) taken += took;
        sonaPlayoutGet(pb, block.data(), kPacketSamples, now);
    }
    EXPECT_GE(taken, 40 - 8);
    SonaPlayoutStats st;
    sonaPlayoutGetStats(pb, &st);
    EXPECT_LE(st.packets_discarded, 8);
    sonaDeletePlayout(pb);
}

// Each scripted trace and network shape with speech through mu-law: few
// late discards, a delay near what the jitter needs, little concealment, a
// call rating no worse than measured, counters that add up.
TEST_F(Playout, ScriptedTracesAndNetworkShapes) {
    const Packets packets =
        sona::test::encode_blocks(sona::test::speech_like(61.0), SONA_CODEC_ULAW, nullptr);
    struct Bound {
        double late_share, mean_delay_ms, concealed_share, rating;
    };
    const Bound bounds[] = {{0.002, 30, 0.002, 90.5},   // steady jitter
                            {0.006, 130, 0.04, 76.5},   // heavy tail, bursty loss
                            {0.002, 140, 0.04, 75},     // delay spikes
                            {0.002, 80, 0.002, 89},     // reordering
                            {0.002, 40, 0.005, 88.5},   // drifting delay
                            {0, 25, 0.001, 91},         // gaussian 2 ms
                            {0, 25, 0.001, 91},         // gaussian 5 ms
                            {0.001, 45, 0.002, 90.5},   // gaussian 8 ms
                            {0.001, 60, 0.002, 90},     // gaussian 12 ms
                            {0, 25, 0.011, 87.5},       // gaussian 5 ms, 1 % loss
                            {0.001, 45, 0.02, 84.5},    // gaussian 8 ms, 2 % loss
                            {0.001, 60, 0.002, 89.6},   // second route 10 % +45 ms
                            {0.001, 40, 0.002, 90.5},   // second route 25 % +20 ms
                            {0.002, 100, 0.003, 88.5},  // second route 5 % +80 ms
                            {0.02, 25, 0.02, 85}};      // second route 2 % +150 ms
    auto traces = sona::test::scripted_traces();
    for (auto &shape : sona::test::network_shapes()) traces.push_back(std::move(shape));
    ASSERT_EQ(traces.size(), std::size(bounds));
    for (size_t i = 0; i < traces.size(); ++i) {
        SCOPED_TRACE(traces[i].name);
        SonaPlayoutStats st{};
        const auto o = sona::test::run_playout(traces[i], packets, nullptr, nullptr, &st);
        EXPECT_LE(o.late_share, bounds[i].late_share);
        EXPECT_LE(o.mean_delay_ms, bounds[i].mean_delay_ms);
        EXPECT_GE(o.mean_delay_ms, 0);
        EXPECT_LE(o.concealed_share, bounds[i].concealed_share);
        EXPECT_GE(o.rating, bounds[i].rating);
        EXPECT_EQ(st.packets_received, static_cast<int64_t>(traces[i].arrivals.size()));
        // Expected: from the lowest packet to arrive to the highest one.
        const auto [lowest, highest] =
            std::minmax_element(traces[i].arrivals.begin(), traces[i].arrivals.end(),
                                [](const auto &a, const auto &b) { return a.index < b.index; });
        EXPECT_EQ(st.packets_lost, highest->index - lowest->index + 1 - st.packets_received);
        EXPECT_LE(st.silent_concealed_samples, st.concealed_samples);
        // Samples taken out left the buffer but were not handed out.
        EXPECT_LE(st.concealed_samples + st.jitter_buffer_emitted_count -
                      st.removed_samples_for_acceleration,
                  st.total_samples_received);
        const double mean_target =
            st.jitter_buffer_target_delay / static_cast<double>(st.jitter_buffer_emitted_count);
        EXPECT_GE(mean_target, 0.0199);
        EXPECT_LE(mean_target, 1.0);
    }
}

// On a clean link the playout starts one packet length after the first
// packet and plays every sample it was sent, in order, with nothing taken
// out or added: at a constant delay and with a millisecond or two of
// jitter. When the first packet came slower than the rest, the delay it
// set is taken out only where the sound is quiet: all else plays.
TEST_F(Playout, StartsAtTheLeastDelayAndKeepsEverySample) {
    const auto pcm = sona::test::speech_like(10.0);
    const Packets packets = sona::test::encode_blocks(pcm, SONA_CODEC_ULAW, nullptr);
    std::vector<int16_t> decoded(pcm.size());
    size_t at = 0;
    for (auto p : packets)
        at += static_cast<size_t>(sonaPacketDecode(p.data(), static_cast<int32_t>(p.size()),
                                                   decoded.data() + at, kPacketSamples, nullptr,
                                                   dec));
    decoded.resize(at);
    struct Link {
        const char *name;
        int jitter_ms, first_extra_ms;
        double mean_delay_ms;  // what the playout should wait on average, at most
    };
    // Audible samples, in order.
    const auto audible = [](std::span<const int16_t> x) {
        std::vector<int16_t> loud;
        std::copy_if(x.begin(), x.end(), std::back_inserter(loud),
                     [](int16_t v) { return std::abs(v) >= 400; });
        return loud;
    };
    for (const Link &link : {Link{"constant", 0, 0, 20}, Link{"jitter", 2, 0, 20},
                             Link{"slow first packet", 0, 15, 30}}) {
        SCOPED_TRACE(link.name);
        std::mt19937 rng(3);
        sona::test::Trace trace{link.name, static_cast<int>(packets.size()), {}};
        for (int i = 0; i < trace.sent; ++i) {
            const int extra = (i == 0 ? link.first_extra_ms : 0) +
                              std::uniform_int_distribution<>(0, link.jitter_ms)(rng);
            trace.arrivals.push_back({i, i * kPacketMs + 40 + extra});
        }
        std::stable_sort(trace.arrivals.begin(), trace.arrivals.end(),
                         [](const auto &a, const auto &b) { return a.arrival_ms < b.arrival_ms; });
        std::vector<int16_t> played;
        SonaPlayoutStats st{};
        const auto o = sona::test::run_playout(trace, packets, nullptr, &played, &st);
        EXPECT_EQ(st.packets_discarded, 0);
        EXPECT_LE(o.mean_delay_ms, link.mean_delay_ms + 0.5);
        EXPECT_EQ(o.concealed_share, 0);
        if (link.first_extra_ms == 0) {
            EXPECT_EQ(st.removed_samples_for_acceleration, 0);
            // Within a packet length of its arrival, then without a break.
            const auto start =
                std::search(played.begin(), played.end(), decoded.begin(), decoded.end());
            ASSERT_NE(start, played.end());
            EXPECT_LE(start - played.begin(),
                      (trace.arrivals[0].arrival_ms / kPacketMs + 2) * kPacketSamples);
        } else {
            EXPECT_GT(st.removed_samples_for_acceleration, 0);
            EXPECT_EQ(audible(played), audible(decoded));
        }
    }
}

// An hour of packets, the first minutes with wide jitter: the lateness
// learnt then is forgotten, no weight is left subnormal, and the target
// wanted is back at the least.
TEST(PlayoutDelay, ForgetsAnHourOfJitterWithoutSubnormals) {
    sona::playout::DelayEstimate d;
    d.codec = sona::playout::codec_impairment(SONA_CODEC_ULAW);
    std::mt19937 rng(7);
    constexpr int kHour = 3600 * 1000 / kPacketMs, kBurst = kHour / 30;
    std::vector<std::pair<double, int>> burst;  // arrival, position
    for (int i = 0; i < kBurst; ++i)
        burst.emplace_back(i * kPacketMs + std::uniform_real_distribution<>(0, 200)(rng), i);
    std::sort(burst.begin(), burst.end());
    for (const auto &[arrival, i] : burst)
        sona::playout::observe_delay(d, i, arrival - i * kPacketMs, kPacketMs);
    EXPECT_GT(d.wanted_ms, 100);
    for (int i = kBurst; i < kHour; ++i)
        sona::playout::observe_delay(d, i, (i % 7) * 0.5, kPacketMs);
    for (const auto *h : {&d.overtaken, &d.waited}) {
        EXPECT_LT(h->top, 10);
        for (int b = 0; b <= h->top; ++b)
            EXPECT_NE(std::fpclassify(h->weight[static_cast<size_t>(b)]), FP_SUBNORMAL) << b;
    }
    EXPECT_EQ(d.wanted_ms, kPacketMs);
}

// A second route 150 ms slower than the first: a share of packets on it
// that only just pays for the delay covering them (a rise that the playout
// reaches by concealing) leaves the target at the least; a larger share
// raises it over them.
TEST(PlayoutDelay, RisesForASlowRouteOnlyWhenItPays) {
    for (const auto &[every, raised] : {std::pair{40, false}, std::pair{10, true}}) {
        SCOPED_TRACE(testing::Message() << "one packet in " << every << " on the slow route");
        sona::playout::DelayEstimate d;
        d.codec = sona::playout::codec_impairment(SONA_CODEC_ULAW);
        std::vector<std::pair<double, int>> arrivals;  // arrival, position
        for (int i = 0; i < 3000; ++i)
            arrivals.emplace_back(i * kPacketMs + (i % every == every / 2 ? 190 : 40), i);
        std::sort(arrivals.begin(), arrivals.end());
        for (const auto &[arrival, i] : arrivals)
            sona::playout::observe_delay(d, i, arrival - i * kPacketMs, kPacketMs);
        if (raised)
            EXPECT_GE(d.wanted_ms, 150);
        else
            EXPECT_EQ(d.wanted_ms, kPacketMs);
    }
}

// The target rises with the first packets passed by others and comes down
// by at most 20 ms a second once they stop.
TEST_F(Playout, TargetRisesAtOnceAndFallsSlowly) {
    constexpr int kCount = 2500;
    std::vector<int64_t> arrival(kCount);
    for (int i = 0; i < kCount; ++i) arrival[static_cast<size_t>(i)] = kPacketMs * i + 30;
    for (int i = 200; i < 300; i += 5) arrival[static_cast<size_t>(i)] += 120;  // overtaken by six
    const Packets packets =
        sona::test::encode_blocks(sona::test::speech_like(51.0), SONA_CODEC_ULAW, nullptr);
    SonaPlayout *pb = sonaNewPlayout(dec, nullptr);
    std::vector<int16_t> block(kPacketSamples);
    std::vector<size_t> order(kCount);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return arrival[a] < arrival[b]; });
    std::vector<double> target;  // per tick
    size_t next = 0;
    for (int64_t now = 0; now < kPacketMs * kCount; now += kPacketMs) {
        for (; next < order.size() && arrival[order[next]] <= now; ++next)
            put(pb, packets[order[next]], arrival[order[next]]);
        sonaPlayoutGet(pb, block.data(), kPacketSamples, now);
        target.push_back(pb->delay.target_ms);
    }
    EXPECT_LE(target[200], 25) << "calm before";
    EXPECT_GE(target[240], 80) << "a few overtaken packets raise the target";
    for (size_t t = 330; t + 1 < target.size(); ++t)
        EXPECT_LE(target[t] - target[t + 1], 20.0 * kPacketMs / 1000 + 1e-9) << "tick " << t;
    EXPECT_LT(target.back(), target[330]);
    SonaPlayoutStats st;
    sonaPlayoutGetStats(pb, &st);
    EXPECT_LE(st.packets_discarded, 7);
    sonaDeletePlayout(pb);
}

// A delay that rises and falls smoothly is followed by stretching and
// shortening the speech, pitch period by pitch period: no sample step
// larger than the signal's own largest.
TEST_F(Playout, StretchesSpeechWithoutJumps) {
    const auto voice = sona::test::vowel(130, 21.0, 6000);
    const Packets packets = sona::test::encode_blocks(voice, SONA_CODEC_ULAW, nullptr);
    std::vector<int64_t> arrival(packets.size());
    for (size_t i = 0; i < arrival.size(); ++i)
        arrival[i] = std::llround(kPacketMs * static_cast<double>(i) + 80 +
                                  70 * std::sin(static_cast<double>(i) / 200));
    SonaPlayout *pb = sonaNewPlayout(dec, nullptr);
    const auto audio = play(pb, packets, arrival);
    SonaPlayoutStats st;
    sonaPlayoutGetStats(pb, &st);
    EXPECT_GT(st.inserted_samples_for_deceleration, 200);
    EXPECT_GT(st.removed_samples_for_acceleration, 200);
    // What left the buffer is the packets' own samples, however stretched;
    // what was handed out is those, the stand-ins and the stretches.
    EXPECT_EQ(st.packets_discarded, 0);
    EXPECT_EQ(st.jitter_buffer_emitted_count,
              static_cast<int64_t>(packets.size()) * kPacketSamples);
    EXPECT_EQ(st.total_samples_received, st.jitter_buffer_emitted_count + st.concealed_samples +
                                             st.inserted_samples_for_deceleration -
                                             st.removed_samples_for_acceleration);
    // Only in the second after the last packet, less what of that packet's
    // own audio was still being handed out then.
    EXPECT_LE(st.concealed_samples, 1000 * 8);
    EXPECT_GE(st.concealed_samples, 1000 * 8 - kPacketSamples - sona::playout::kMaxPeriod);
    std::vector<int16_t> clean(voice.size());
    SonaDecState *reference = sonaNewDecState();
    size_t at = 0;
    for (auto p : packets)
        at += static_cast<size_t>(sonaPacketDecode(p.data(), static_cast<int32_t>(p.size()),
                                                   clean.data() + at, kPacketSamples, nullptr,
                                                   reference));
    sonaDeleteDecState(reference);
    auto largest_step = [](std::span<const int16_t> x) {
        int step = 0;
        for (size_t i = 1; i < x.size(); ++i) step = std::max(step, std::abs(x[i] - x[i - 1]));
        return step;
    };
    const auto first = std::find_if(audio.begin(), audio.end(), [](int16_t s) { return s != 0; });
    const auto last =
        std::find_if(audio.rbegin(), audio.rend(), [](int16_t s) { return s != 0; }).base();
    EXPECT_LE(largest_step(std::span(first, last)), largest_step(clean) * 11 / 10);
    sonaDeletePlayout(pb);
}

// Random bytes, random shapes of real packets with random sequence numbers,
// and arrival and playout times that jump about: every call keeps to its
// bounds and the buffer holds no more than its maximum.
TEST_F(Playout, HostileStreamsDoNotMakeItGrow) {
    const sona::Key classic("hostile", kSalt), secure = sona::Key::secure("hostile", kSalt);
    for (const SonaKey *k : {static_cast<const SonaKey *>(nullptr), classic.get(), secure.get()}) {
        SCOPED_TRACE(k ? (k == secure.get() ? "secure key" : "classic key") : "unkeyed");
        const Packets real =
            sona::test::encode_blocks(sona::test::speech_like(2.0), SONA_CODEC_ULAW, k);
        SonaDecState *d = sonaNewDecState();
        SonaPlayout *pb = sonaNewPlayout(d, k);
        std::mt19937 rng(11);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng); };
        std::vector<int16_t> out(32000 + 8);
        int64_t clock = 0;
        int accepted_forgeries = 0;
        for (int round = 0; round < 20000; ++round) {
            clock += pick(-50, 200);
            if (pick(0, 3) > 0) {
                std::vector<uint8_t> p;
                const bool forged = pick(0, 1);
                if (forged) {
                    p.resize(static_cast<size_t>(pick(0, 1200)));
                    for (auto &b : p) b = static_cast<uint8_t>(pick(0, 255));
                    if (!p.empty() && pick(0, 1))
                        p[0] = static_cast<uint8_t>((p[0] & 0xC0) | pick(1, 11));
                } else {
                    p = real[static_cast<size_t>(pick(0, static_cast<int>(real.size()) - 1))];
                    if (!k) {  // any sequence number
                        p[1] = static_cast<uint8_t>(pick(0, 255));
                        p[2] = static_cast<uint8_t>(pick(0, 255));
                    }
                }
                const int64_t arrival =
                    pick(0, 99) == 0 ? (pick(0, 1) ? INT64_MAX : INT64_MIN) : clock;
                const int32_t taken =
                    sonaPlayoutPut(pb, p.data(), static_cast<int32_t>(p.size()), arrival);
                if (k && forged) accepted_forgeries += taken;
            } else {
                const int32_t count = pick(0, 9) == 0 ? 32000 : pick(1, 400);
                std::fill(out.begin(), out.end(), int16_t{0x5A5A});
                const int64_t now = pick(0, 99) == 0 ? INT64_MIN / 2 : clock;
                EXPECT_EQ(sonaPlayoutGet(pb, out.data(), count, now), count);
                EXPECT_TRUE(std::all_of(out.begin() + count, out.end(),
                                        [](int16_t s) { return s == 0x5A5A; }));
            }
            ASSERT_LE(pb->held, sona::playout::kSlots);
            ASSERT_LE(pb->held_samples, sona::playout::kMaxDelayMs * sona::playout::kSamplesPerMs);
            ASSERT_LE(pb->delay.target_ms, sona::playout::kMaxDelayMs);
        }
        EXPECT_EQ(accepted_forgeries, 0);
        SonaPlayoutStats st;
        sonaPlayoutGetStats(pb, &st);
        EXPECT_GT(st.packets_received, 0);
        EXPECT_GE(st.concealed_samples, st.silent_concealed_samples);
        sonaDeletePlayout(pb);
        sonaDeleteDecState(d);
    }
}

// The E-model's rating at a few delays and concealed shares: delay costs
// little up to about 177 ms and much beyond, concealment costs more on a
// codec less robust to loss.
TEST(PlayoutQuality, RatesDelayAndConcealment) {
    using sona::playout::codec_impairment;
    struct Case {
        int codec;
        double mouth_to_ear_ms, concealed_share, rating;
    };
    for (const Case &c :
         {Case{SONA_CODEC_ULAW, 0, 0, 93.2}, Case{SONA_CODEC_ULAW, 100, 0, 90.8},
          Case{SONA_CODEC_ULAW, 277.3, 0, 93.2 - 6.6552 - 11},
          Case{SONA_CODEC_ULAW, 0, 0.01, 93.2 - 95 / 26.1}, Case{SONA_CODEC_GSM, 0, 0, 73.2},
          Case{SONA_CODEC_GSM, 50, 0.05, 73.2 - 1.2 - 75 * 5 / 30.1},
          Case{SONA_CODEC_ULAW, 0, 1.5, 93.2 - 95 * 100 / 125.1}}) {
        SCOPED_TRACE(testing::Message() << c.codec << " at " << c.mouth_to_ear_ms << " ms, "
                                        << c.concealed_share << " concealed");
        EXPECT_NEAR(
            sona::playout::rating(codec_impairment(c.codec), c.mouth_to_ear_ms, c.concealed_share),
            c.rating, 1e-9);
    }
    EXPECT_LT(codec_impairment(SONA_CODEC_LPC10).bpl, codec_impairment(SONA_CODEC_ULAW).bpl);
}

// The counters as the W3C WebRTC statistics define them.
TEST_F(Playout, TotalSamplesReceivedCountsTheSamplesHandedOut) {
    const Packets packets = sona::test::encode_blocks(staircase(3), SONA_CODEC_ULAW, nullptr);
    // Gets before the first packet are not counted; what is left of their
    // audio when it comes is, as it is handed out. The gets come late
    // enough for the packet to play at once: its whole chunk is made by the
    // first 1-sample get.
    for (const int32_t before : {0, 100}) {
        SCOPED_TRACE(testing::Message() << before << " samples got before the first packet");
        SonaDecState *d = sonaNewDecState();
        SonaPlayout *pb = sonaNewPlayout(d, nullptr);
        std::vector<int16_t> out(1000);
        SonaPlayoutStats st;
        if (before > 0) sonaPlayoutGet(pb, out.data(), before, 0);
        ASSERT_EQ(put(pb, packets[0], 10), 1);
        int64_t handed = 0;
        for (const int32_t n : {1, 1, 158, 7, 313, 1000}) {
            sonaPlayoutGet(pb, out.data(), n, 500 + handed / 8);
            handed += n;
            sonaPlayoutGetStats(pb, &st);
            EXPECT_EQ(st.total_samples_received, handed) << "after " << n;
            EXPECT_LE(st.concealed_samples + st.jitter_buffer_emitted_count -
                          st.removed_samples_for_acceleration,
                      st.total_samples_received);
        }
        sonaDeletePlayout(pb);
        sonaDeleteDecState(d);
    }
}

TEST_F(Playout, DelayIsNeverNegativeWhenTheClockStepsBack) {
    const Packets packets = sona::test::encode_blocks(staircase(40), SONA_CODEC_ULAW, nullptr);
    // The host's clock steps back by 5 s after the first packets, on the
    // put side, the get side or both: time stands still meanwhile.
    struct Step {
        int64_t put_back, get_back;
    };
    for (const Step step : {Step{5000, 0}, Step{0, 5000}, Step{5000, 5000}}) {
        SCOPED_TRACE(testing::Message() << step.put_back << " " << step.get_back);
        SonaDecState *d = sonaNewDecState();
        SonaPlayout *pb = sonaNewPlayout(d, nullptr);
        std::vector<int16_t> out(kPacketSamples);
        for (int i = 0; i < 40; ++i) {
            const int64_t now = 10000 + kPacketMs * i;
            put(pb, packets[static_cast<size_t>(i)], now - (i >= 10 ? step.put_back : 0));
            sonaPlayoutGet(pb, out.data(), kPacketSamples, now - (i >= 10 ? step.get_back : 0));
        }
        for (int i = 0; i < 20; ++i)
            sonaPlayoutGet(pb, out.data(), kPacketSamples, 10800 + kPacketMs * i - step.get_back);
        SonaPlayoutStats st;
        sonaPlayoutGetStats(pb, &st);
        EXPECT_GT(st.jitter_buffer_emitted_count, 0);
        EXPECT_GE(st.jitter_buffer_delay, 0);
        EXPECT_LT(st.jitter_buffer_delay / static_cast<double>(st.jitter_buffer_emitted_count),
                  1.0);
        sonaDeletePlayout(pb);
        sonaDeleteDecState(d);
    }
}

TEST_F(Playout, PacketsLostCountsFromTheLowestToTheHighestPosition) {
    struct Case {
        const char *what;
        std::vector<std::pair<int, int64_t>> arrivals;  // packet index, arrival ms
        int64_t lost;
    };
    const auto run = [](int from, int to, int64_t at, int64_t step = kPacketMs) {
        std::vector<std::pair<int, int64_t>> a;
        for (int i = from; i < to; ++i) a.emplace_back(i, at + step * (i - from));
        return a;
    };
    const auto join = [](std::vector<std::pair<int, int64_t>> a,
                         const std::vector<std::pair<int, int64_t>> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"in order", run(0, 50, 0), 0},
        {"an outage", join(run(0, 20, 0), run(40, 60, 800)), 20},
        {"earlier packets after the first", join(run(10, 11, 0), run(0, 10, 200, 1)), 0},
        {"an outage, then its packets in a burst, too late",
         join(join(run(0, 20, 0), run(40, 60, 800)), run(20, 40, 1300, 1)), 0},
        {"a sender that starts again behind the playout", join(run(300, 400, 0), run(0, 40, 2000)),
         0},
        {"duplicates", join(run(0, 10, 0), run(0, 10, 5)), -10},
    };
    const Packets packets = sona::test::encode_blocks(staircase(400), SONA_CODEC_ULAW, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto arrivals = c.arrivals;
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const auto &a, const auto &b) { return a.second < b.second; });
        SonaDecState *d = sonaNewDecState();
        SonaPlayout *pb = sonaNewPlayout(d, nullptr);
        std::vector<int16_t> out(kPacketSamples);
        size_t next = 0;
        for (int64_t now = 0; now <= arrivals.back().second + 1000; now += kPacketMs) {
            for (; next < arrivals.size() && arrivals[next].second <= now; ++next)
                put(pb, packets[static_cast<size_t>(arrivals[next].first)], arrivals[next].second);
            sonaPlayoutGet(pb, out.data(), kPacketSamples, now);
        }
        SonaPlayoutStats st;
        sonaPlayoutGetStats(pb, &st);
        EXPECT_EQ(st.packets_received, static_cast<int64_t>(arrivals.size()));
        EXPECT_EQ(st.packets_lost, c.lost);
        sonaDeletePlayout(pb);
        sonaDeleteDecState(d);
    }
}

// After a silence packet the stand-in is silence or comfort noise from its
// first sample on, and counts as silent at once; after speech only once it
// has faded.
TEST_F(Playout, ConcealmentAfterASilencePacketIsSilentAtOnce) {
    sona_state.vox = 1;  // pauses become silence packets
    sona_state.silence = 1;
    auto pcm = sona::test::speech_like(1.0);
    pcm.resize(pcm.size() + 8000, 0);
    const Packets packets = sona::test::encode_blocks(pcm, SONA_CODEC_ULAW, nullptr);
    // The speech's packets, then the short ones of its pause.
    const auto quiet = std::find_if(packets.begin() + 10, packets.end(),
                                    [&](const auto &p) { return p.size() < packets[10].size(); });
    ASSERT_LT(quiet + 20, packets.end());
    struct Case {
        const char *what;
        ptrdiff_t lost_from;  // three packets lost from there on
        bool silent;
    };
    for (const Case c :
         {Case{"in speech", 10, false}, Case{"in silence", quiet - packets.begin() + 5, true}}) {
        SCOPED_TRACE(c.what);
        SonaDecState *d = sonaNewDecState();
        SonaPlayout *pb = sonaNewPlayout(d, nullptr);
        std::vector<int16_t> out(kPacketSamples);
        for (ptrdiff_t i = 0; i < quiet - packets.begin() + 15; ++i) {
            if (i < c.lost_from || i >= c.lost_from + 3)
                put(pb, packets[static_cast<size_t>(i)], kPacketMs * i);
            sonaPlayoutGet(pb, out.data(), kPacketSamples, kPacketMs * i);
        }
        SonaPlayoutStats st;
        sonaPlayoutGetStats(pb, &st);
        EXPECT_GE(st.concealed_samples, 3 * kPacketSamples);
        EXPECT_LE(st.concealed_samples, 4 * kPacketSamples);
        EXPECT_EQ(st.silent_concealed_samples, c.silent ? st.concealed_samples : 0);
        sonaDeletePlayout(pb);
        sonaDeleteDecState(d);
    }
}

TEST_F(Playout, CppOwner) {
    auto decoder = sona::Decoder::make();
    sona::Playout playout(decoder);
    ASSERT_TRUE(playout);
    const auto packet = sona::test::encode_blocks(staircase(1), SONA_CODEC_ULAW, nullptr)[0];
    EXPECT_TRUE(playout.put(packet, 0));
    EXPECT_FALSE(playout.put(packet, 0));
    std::vector<int16_t> out(480);
    EXPECT_TRUE(playout.read(out, 0));
    EXPECT_FALSE(playout.read(std::span(out).first(0), 60));
    EXPECT_EQ(playout.stats().packets_received, 2);
    EXPECT_FALSE(sona::Playout());
}

}  // namespace
