/*
 * Builds repeatable packet arrival traces from seeded delay models and plays them through the
 * playout buffer to measure delay, concealment and call rating. Each generator hands a per-packet
 * delay function to make_trace, which turns delays into sorted arrival times. run_playout steps
 * through a trace at a 20 ms clock, gathers weighted delays from the buffer's statistics, then
 * calls delay_figures before rate_call, which needs the mean delay. encode_blocks makes packets
 * whose positions match the indices in a trace.
 */
#include "support/network_sim.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "playout_quality.hpp"

namespace sona::test {
namespace {

using Delay = double;  // ms

// Calls delay_of once per packet in index order, which generators that carry state between packets
// rely on. A negative delay marks a loss: the packet gets no arrival but still counts in `sent`.
template <typename DelayOf>
Trace make_trace(std::string name, int packets, DelayOf delay_of) {
    Trace t{std::move(name), packets, {}};
    for (int i = 0; i < packets; ++i) {
        const Delay d = delay_of(i);
        if (d < 0) continue;  // lost
        t.arrivals.push_back({i, static_cast<int64_t>(std::llround(i * kPacketMs + d))});
    }
    // Packets that round to the same millisecond stay in sending order.
    std::stable_sort(t.arrivals.begin(), t.arrivals.end(), [](const Arrival &a, const Arrival &b) {
        return a.arrival_ms < b.arrival_ms;
    });
    return t;
}

double uniform(std::mt19937 &rng, double lo, double hi) {
    return std::uniform_real_distribution<>(lo, hi)(rng);
}

double gaussian(std::mt19937 &rng, double deviation) {
    return std::normal_distribution<>(0, deviation)(rng);
}

std::string percent(double share) { return std::to_string(std::lround(100 * share)) + " %"; }

}  // namespace

Trace steady_jitter(int packets, uint32_t seed) {
    std::mt19937 rng(seed);
    return make_trace("steady jitter", packets, [&](int) { return 40 + uniform(rng, 0, 40); });
}

Trace heavy_tail_bursty_loss(int packets, uint32_t seed) {
    std::mt19937 rng(seed);
    bool bad = false;
    return make_trace("heavy tail, bursty loss", packets, [&](int) {
        // A good stretch turns bad with probability 0.01 and a bad one stays bad with 0.7, so
        // about 0.01 / 0.31 = 3.2 % of the packets fall in bad stretches.
        bad = bad ? uniform(rng, 0, 1) > 0.3 : uniform(rng, 0, 1) < 0.01;
        const double p_loss = bad ? 0.7 : 0.01;
        // Inverse transform of a uniform draw u: u = 0 gives 5 ms, u = 0.9 about 21 ms. The cap
        // below holds the whole delay to 635 ms.
        const double pareto = 5 / std::pow(1 - uniform(rng, 0, 1), 1 / 1.6);  // x_min 5 ms
        const double d = 35 + std::min(pareto, 600.0);
        return uniform(rng, 0, 1) < p_loss ? -1 : d;
    });
}

Trace delay_spikes(int packets, uint32_t seed) {
    std::mt19937 rng(seed);
    // Starting at -3000 puts the first spike at 3000 ms; until then the queue is empty.
    double spike_start = -3000, spike = 0, previous_arrival = 0;
    return make_trace("delay spikes", packets, [&](int i) {
        const double sent = i * kPacketMs;
        if (sent >= spike_start + 6000) {
            spike_start += 6000;
            spike = uniform(rng, 200, 400);
        }
        // The queue drains 1 ms per ms of sending time, so queued packets land together: with a
        // 300 ms spike at 3000, those sent at 3000 and 3100 both come out at 3340 to 3350 before
        // the spacing is applied.
        const double queue = std::max(0.0, spike - (sent - spike_start));
        // The congested queue lets packets out in order, 1 ms apart at the least.
        const double arrival =
            std::max(sent + 40 + uniform(rng, 0, 10) + queue, previous_arrival + 1);
        previous_arrival = arrival;
        return arrival - sent;
    });
}

Trace reordering(int packets, uint32_t seed) {
    std::mt19937 rng(seed);
    return make_trace("reordering", packets, [&](int) {
        // A packet held back 55 ms arrives after at least the next two, sent 20 and 40 ms later,
        // whatever their jitter.
        const double held_back = uniform(rng, 0, 1) < 0.1 ? uniform(rng, 20, 60) : 0;
        return 40 + uniform(rng, 0, 10) + held_back;
    });
}

Trace drifting_delay(int packets, uint32_t seed) {
    std::mt19937 rng(seed);
    return make_trace("drifting delay", packets, [&](int i) {
        const double phase = 2 * std::numbers::pi * i * kPacketMs / 20000.0;
        return 80 + 40 * std::sin(phase) + uniform(rng, 0, 10);
    });
}

Trace gaussian_jitter(int packets, double deviation_ms, double loss, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string name = "gaussian " + std::to_string(std::lround(deviation_ms)) + " ms";
    if (loss > 0) name += ", " + percent(loss) + " loss";
    return make_trace(std::move(name), packets, [&](int) {
        // The 1 ms floor keeps a large negative swing from reading as a loss in make_trace. The
        // loss draw below is made for every packet, so one seed gives the same delays at any loss.
        const double d = std::max(1.0, 40 + gaussian(rng, deviation_ms));
        return uniform(rng, 0, 1) < loss ? -1 : d;
    });
}

Trace second_route(int packets, double share, double extra_ms, uint32_t seed) {
    std::mt19937 rng(seed);
    const std::string name =
        "second route " + percent(share) + " +" + std::to_string(std::lround(extra_ms)) + " ms";
    return make_trace(name, packets, [&](int) {
        const double route = uniform(rng, 0, 1) < share ? extra_ms : 0;
        return std::max(1.0, 40 + route + gaussian(rng, 1));
    });
}

constexpr int kMinute = 60000 / kPacketMs;

std::vector<Trace> scripted_traces(uint32_t seed) {
    return {steady_jitter(kMinute, seed), heavy_tail_bursty_loss(kMinute, seed),
            delay_spikes(kMinute, seed), reordering(kMinute, seed), drifting_delay(kMinute, seed)};
}

std::vector<Trace> network_shapes(uint32_t seed) {
    return {gaussian_jitter(kMinute, 2, 0, seed),    gaussian_jitter(kMinute, 5, 0, seed),
            gaussian_jitter(kMinute, 8, 0, seed),    gaussian_jitter(kMinute, 12, 0, seed),
            gaussian_jitter(kMinute, 5, 0.01, seed), gaussian_jitter(kMinute, 8, 0.02, seed),
            second_route(kMinute, 0.1, 45, seed),    second_route(kMinute, 0.25, 20, seed),
            second_route(kMinute, 0.05, 80, seed),   second_route(kMinute, 0.02, 150, seed)};
}

double mean_network_delay(const Trace &trace) {
    double sum = 0;
    for (const auto &a : trace.arrivals)
        sum += static_cast<double>(a.arrival_ms) - a.index * kPacketMs;
    return trace.arrivals.empty() ? 0 : sum / static_cast<double>(trace.arrivals.size());
}

// The percentile is the smallest delay at which the running weight reaches 95 % of the total.
// Weights 80, 16 and 4 at 20, 60 and 100 ms give a mean of 29.6 and a percentile of 60, as 80 + 16
// passes 95. Without any weight, `out` is left as it was.
void delay_figures(std::vector<std::pair<double, double>> delay_weights, Outcome &out) {
    double total = 0, sum = 0;
    for (const auto &[d, w] : delay_weights) {
        total += w;
        sum += d * w;
    }
    if (total <= 0) return;
    out.mean_delay_ms = sum / total;
    std::sort(delay_weights.begin(), delay_weights.end());
    double seen = 0;
    for (const auto &[d, w] : delay_weights) {
        seen += w;
        if (seen >= 0.95 * total) {
            out.p95_delay_ms = d;
            break;
        }
    }
}

// Reads mean_delay_ms and concealed_share, so both must be set first. The rating assumes mu-law
// whatever codec made the packets.
void rate_call(const Trace &trace, Outcome &out) {
    out.mouth_to_ear_ms = kPacketMs + mean_network_delay(trace) + out.mean_delay_ms;
    out.rating = playout::rating(playout::codec_impairment(SONA_CODEC_ULAW), out.mouth_to_ear_ms,
                                 out.concealed_share);
}

Outcome run_playout(const Trace &trace, std::span<const std::vector<uint8_t>> packets,
                    const SonaKey *key, std::vector<int16_t> *played, SonaPlayoutStats *stats,
                    int32_t rate) {
    SonaDecState *dec = sonaNewDecState();
    SonaPlayout *pb = sonaNewPlayoutAtRate(dec, key, rate);
    std::vector<std::pair<double, double>> delays;
    SonaPlayoutStats before{}, after{}, last_played{};
    const int32_t block = kPacketMs * rate / 1000;
    std::vector<int16_t> out(static_cast<size_t>(block));
    size_t next = 0;
    // One more second of ticks lets the buffer play out what it still holds after the last
    // arrival.
    const int64_t end = trace.arrivals.empty() ? 0 : trace.arrivals.back().arrival_ms + 1000;
    for (int64_t now = 0; now <= end; now += kPacketMs) {
        for (; next < trace.arrivals.size() && trace.arrivals[next].arrival_ms <= now; ++next) {
            const auto &p = packets[static_cast<size_t>(trace.arrivals[next].index)];
            sonaPlayoutPut(pb, p.data(), static_cast<int32_t>(p.size()),
                           trace.arrivals[next].arrival_ms);
        }
        sonaPlayoutGet(pb, out.data(), block, now);
        if (played) played->insert(played->end(), out.begin(), out.end());
        sonaPlayoutGetStats(pb, &after);
        // The statistics are running totals, so each tick's share is the difference from the tick
        // before. A delay total that grows by 8 over 160 samples gives 8 * 1000 / 160 = 50 ms,
        // weighted by 160.
        const auto emitted = static_cast<double>(after.jitter_buffer_emitted_count -
                                                 before.jitter_buffer_emitted_count);
        if (emitted > 0) {
            delays.emplace_back(
                (after.jitter_buffer_delay - before.jitter_buffer_delay) * 1000 / emitted, emitted);
            // Kept from the last tick that played received audio, so concealment in the silent
            // tail stays out of concealed_share.
            last_played = after;
        }
        before = after;
    }
    Outcome o;
    o.late_share = static_cast<double>(after.packets_discarded) / trace.sent;
    o.concealed_share = last_played.total_samples_received > 0
                            ? static_cast<double>(last_played.concealed_samples) /
                                  static_cast<double>(last_played.total_samples_received)
                            : 0;
    o.removed_samples = after.removed_samples_for_acceleration;
    o.inserted_samples = after.inserted_samples_for_deceleration;
    delay_figures(std::move(delays), o);
    rate_call(trace, o);
    if (stats) *stats = after;
    sonaDeletePlayout(pb);
    sonaDeleteDecState(dec);
    return o;
}

std::vector<std::vector<uint8_t>> encode_blocks(std::span<const int16_t> pcm, int codec,
                                                const SonaKey *key) {
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, codec);
    SonaCodecInfo info{};
    const auto block = static_cast<size_t>(
        sonaCodecInfo(codec, &info) ? kPacketMs * info.sample_rate / 1000 : kPacketSamples);
    std::vector<std::vector<uint8_t>> packets;
    // A last partial block is dropped: 1000 samples in blocks of 160 give 6 packets.
    for (size_t at = 0; at + block <= pcm.size(); at += block) {
        std::vector<uint8_t> p(1024);
        const int n = sonaPacketEncode(p.data(), static_cast<int>(block), pcm.data() + at,
                                       static_cast<int>(p.size()), key, enc);
        // A failed encode leaves an empty packet in place, so packet i still belongs to block i.
        p.resize(static_cast<size_t>(std::max(n, 0)));
        packets.push_back(std::move(p));
    }
    sonaDeleteEncState(enc);
    return packets;
}

}  // namespace sona::test
