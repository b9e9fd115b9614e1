#include "support/network_sim.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace sona::test {
namespace {

using Delay = double;  // ms

template <typename DelayOf>
Trace make_trace(std::string name, int packets, DelayOf delay_of) {
    Trace t{std::move(name), packets, {}};
    for (int i = 0; i < packets; ++i) {
        const Delay d = delay_of(i);
        if (d < 0) continue;  // lost
        t.arrivals.push_back({i, static_cast<int64_t>(std::llround(i * kPacketMs + d))});
    }
    std::stable_sort(t.arrivals.begin(), t.arrivals.end(), [](const Arrival &a, const Arrival &b) {
        return a.arrival_ms < b.arrival_ms;
    });
    return t;
}

double uniform(std::mt19937 &rng, double lo, double hi) {
    return std::uniform_real_distribution<>(lo, hi)(rng);
}

}  // namespace

Trace steady_jitter(int packets, uint32_t seed) {
    std::mt19937 rng(seed);
    return make_trace("steady jitter", packets, [&](int) { return 40 + uniform(rng, 0, 40); });
}

Trace heavy_tail_bursty_loss(int packets, uint32_t seed) {
    std::mt19937 rng(seed);
    bool bad = false;
    return make_trace("heavy tail, bursty loss", packets, [&](int) {
        bad = bad ? uniform(rng, 0, 1) > 0.3 : uniform(rng, 0, 1) < 0.01;
        const double p_loss = bad ? 0.7 : 0.01;
        const double pareto = 5 / std::pow(1 - uniform(rng, 0, 1), 1 / 1.6);  // x_min 5 ms
        const double d = 35 + std::min(pareto, 600.0);
        return uniform(rng, 0, 1) < p_loss ? -1 : d;
    });
}

Trace delay_spikes(int packets, uint32_t seed) {
    std::mt19937 rng(seed);
    double spike_start = -3000, spike = 0, previous_arrival = 0;
    return make_trace("delay spikes", packets, [&](int i) {
        const double sent = i * kPacketMs;
        if (sent >= spike_start + 6000) {
            spike_start += 6000;
            spike = uniform(rng, 200, 400);
        }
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

std::vector<Trace> scripted_traces(uint32_t seed) {
    constexpr int kMinute = 60000 / kPacketMs;
    return {steady_jitter(kMinute, seed), heavy_tail_bursty_loss(kMinute, seed),
            delay_spikes(kMinute, seed), reordering(kMinute, seed), drifting_delay(kMinute, seed)};
}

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

Outcome run_playout(const Trace &trace, std::span<const std::vector<uint8_t>> packets,
                    const SonaKey *key, std::vector<int16_t> *played, SonaPlayoutStats *stats) {
    SonaDecState *dec = sonaNewDecState();
    SonaPlayout *pb = sonaNewPlayout(dec, key);
    std::vector<std::pair<double, double>> delays;
    SonaPlayoutStats before{}, after{};
    int16_t out[kPacketSamples];
    size_t next = 0;
    const int64_t end = trace.arrivals.empty() ? 0 : trace.arrivals.back().arrival_ms + 1000;
    for (int64_t now = 0; now <= end; now += kPacketMs) {
        for (; next < trace.arrivals.size() && trace.arrivals[next].arrival_ms <= now; ++next) {
            const auto &p = packets[static_cast<size_t>(trace.arrivals[next].index)];
            sonaPlayoutPut(pb, p.data(), static_cast<int32_t>(p.size()),
                           trace.arrivals[next].arrival_ms);
        }
        sonaPlayoutGet(pb, out, kPacketSamples, now);
        if (played) played->insert(played->end(), out, out + kPacketSamples);
        sonaPlayoutGetStats(pb, &after);
        const auto emitted = static_cast<double>(after.jitter_buffer_emitted_count -
                                                 before.jitter_buffer_emitted_count);
        if (emitted > 0)
            delays.emplace_back(
                (after.jitter_buffer_delay - before.jitter_buffer_delay) * 1000 / emitted, emitted);
        before = after;
    }
    Outcome o;
    o.late_share = static_cast<double>(after.packets_discarded) / trace.sent;
    o.concealed_share = after.total_samples_received > 0
                            ? static_cast<double>(after.concealed_samples) /
                                  static_cast<double>(after.total_samples_received)
                            : 0;
    delay_figures(std::move(delays), o);
    if (stats) *stats = after;
    sonaDeletePlayout(pb);
    sonaDeleteDecState(dec);
    return o;
}

std::vector<std::vector<uint8_t>> encode_blocks(std::span<const int16_t> pcm, int codec,
                                                const SonaKey *key) {
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, codec);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at + kPacketSamples <= pcm.size(); at += kPacketSamples) {
        std::vector<uint8_t> p(1024);
        const int n = sonaPacketEncode(p.data(), kPacketSamples, pcm.data() + at,
                                       static_cast<int>(p.size()), key, enc);
        p.resize(static_cast<size_t>(std::max(n, 0)));
        packets.push_back(std::move(p));
    }
    sonaDeleteEncState(enc);
    return packets;
}

}  // namespace sona::test
