// A simulated network for the playout buffer: scripted packet traces (when
// each packet of a 20 ms stream arrives, if at all) and a receiver that
// feeds a trace through a buffer at a 20 ms playback clock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sona.h"

namespace sona::test {

constexpr int kPacketMs = 20;
constexpr int kPacketSamples = 160;

struct Arrival {
    int index;  // the packet's place in the stream (sent at index * 20 ms)
    int64_t arrival_ms;
};

struct Trace {
    std::string name;
    int sent = 0;
    std::vector<Arrival> arrivals;  // in arrival order; lost packets are missing
};

// Network delay around a fixed 40 ms with uniform jitter of 0..40 ms.
Trace steady_jitter(int packets, uint32_t seed);
// Pareto-tailed jitter and bursty (two-state) loss of about 3 %.
Trace heavy_tail_bursty_loss(int packets, uint32_t seed);
// Light jitter with a congestion spike every 6 s: the delay jumps by
// 200 to 400 ms and drains, the queued packets arriving in order in a burst.
Trace delay_spikes(int packets, uint32_t seed);
// Light jitter, one packet in ten held back 20 to 60 ms behind later ones.
Trace reordering(int packets, uint32_t seed);
// Light jitter over a delay wandering by +-40 ms with a 20 s period.
Trace drifting_delay(int packets, uint32_t seed);

// The five traces above, one minute each.
std::vector<Trace> scripted_traces(uint32_t seed = 1);

// Network delay of 40 ms with Gaussian jitter of the given standard
// deviation, and random loss of a share of the packets.
Trace gaussian_jitter(int packets, double deviation_ms, double loss, uint32_t seed);
// Two routes: 40 ms with 1 ms of Gaussian jitter, and for a share of the
// packets a route extra_ms slower.
Trace second_route(int packets, double share, double extra_ms, uint32_t seed);

// Gaussian jitter of 2, 5, 8 and 12 ms, with and without a little loss,
// and second routes at a few shares and offsets, one minute each.
std::vector<Trace> network_shapes(uint32_t seed = 1);

// The network delay of a trace, averaged over the packets that arrive.
double mean_network_delay(const Trace &trace);

// What a buffer made of a trace. Delays are the times the played audio
// waited in the buffer (playout less arrival), per sample.
struct Outcome {
    double late_share = 0;  // packets discarded as too late, of those sent
    double mean_delay_ms = 0;
    double p95_delay_ms = 0;
    // Output concealed for any cause (lost, discarded late, waited for), of
    // the output from the first packet played to the last.
    double concealed_share = 0;
    int64_t removed_samples = 0;   // taken out of received audio to catch up
    int64_t inserted_samples = 0;  // added to received audio to fall back
    double mouth_to_ear_ms = 0;    // packet length, mean network delay and mean_delay_ms
    double rating = 0;             // the E-model's R for mu-law at that delay and concealment
};

// Mean and 95th percentile of values with weights.
void delay_figures(std::vector<std::pair<double, double>> delay_weights, Outcome &out);

// Fills in mouth_to_ear_ms and rating from the trace and the other figures.
void rate_call(const Trace &trace, Outcome &out);

// Runs a trace through a playout buffer on a fresh decoder: packet i is
// packets[i] (one 20 ms packet each), all arrivals up to a tick are put
// in, then 20 ms of audio is taken (160 samples at the buffer's `rate` of
// 8000 samples/s). The played audio is appended to `played` when it is not
// null.
Outcome run_playout(const Trace &trace, std::span<const std::vector<uint8_t>> packets,
                    const SonaKey *key, std::vector<int16_t> *played = nullptr,
                    SonaPlayoutStats *stats = nullptr, int32_t rate = 8000);

// One 20 ms packet per block of `pcm` (at the codec's rate: 160 samples at
// 8000 samples/s), from one encoder.
std::vector<std::vector<uint8_t>> encode_blocks(std::span<const int16_t> pcm, int codec,
                                                const SonaKey *key);

}  // namespace sona::test
