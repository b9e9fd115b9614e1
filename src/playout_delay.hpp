// The playout buffer's target delay, chosen for call quality.
//
// Every packet's delay is its arrival time less its place on the sender's
// timeline (stream position times packet length). The base delay is the
// smallest delay of the recent packets, and a packet's lateness how much
// its delay exceeds the base. The playout runs the base delay plus the
// target behind the sender, and a packet later than the target costs
// concealment: one packet length when later packets passed it (the playout
// waits as long as packets are missing, then gives it up), else one packet
// length for every packet length (or part) it is late, as the playout waits
// for it. A packet that comes late together with the one before it (a
// delay spike draining) costs only what it is later than that one's wait.
// Out of slowly forgetting histograms of the recent packets' lateness, the
// wanted target is the one that maximises the E-model's rating R for the
// codec in use: the concealment it would have caused on those packets
// against its delay. The playout's offset (base plus target) rises at once
// to what is wanted and falls slowly, so that a fall of the base delay (a
// packet faster than those before it) changes nothing at once.
#pragma once

#include <array>
#include <cstdint>

#include "playout_quality.hpp"

namespace sona::playout {

// The largest target delay, and the most audio the buffer holds.
constexpr double kMaxDelayMs = 1000;

// Packet weights by lateness. Bins above `top` are unused and hold anything
// until a packet reaches them.
struct LatenessHistogram {
    static constexpr double kBinMs = 1;
    static constexpr int kBins = static_cast<int>(kMaxDelayMs / kBinMs);
    std::array<float, kBins> weight;
    float total = 0;  // of the weights up to top
    int top = -1;     // the highest bin in use
};

struct DelayEstimate {
    static constexpr int kRecent = 50;  // packets the base delay is the minimum of

    std::array<double, kRecent> recent;
    int recent_count = 0, recent_next = 0;
    double base_ms = 0;     // the smallest of the recent delays (0 before any)
    int64_t furthest = -1;  // the furthest position seen (-1 before any)
    double waited_ms = 0;   // lateness the playout may still be waiting out
    // The histograms forget by a running scale: each packet weighs `scale`,
    // which grows per packet, so that the older ones weigh less by
    // comparison without being touched; now and then the weights are
    // brought back to a scale of 1.
    float scale = 1;
    LatenessHistogram overtaken;                  // lateness of packets later ones passed
    LatenessHistogram waited;                     // and of the others
    CodecImpairment codec = codec_impairment(0);  // of the codec the playout decodes
    double target_ms = 0;  // the target: lateness to cover beyond the base delay
    double wanted_ms = 0;  // the best target for the histograms; the target falls towards it
    int since_choice = 0;  // packets since wanted_ms was chosen
};

// Takes in the delay (arrival less timeline position, ms) of the packet at
// a stream position, and the packet's length in ms, which is the least the
// target covers.
void observe_delay(DelayEstimate &d, int64_t position, double delay_ms, double packet_ms);

// Raises the target at once to cover a packet the playout had to wait for,
// when it came at most one packet length (packet_ms) after the target;
// later ones are delay spikes or pauses, which the playout rides out by
// waiting. Delay as for observe_delay.
void cover_late_packet(DelayEstimate &d, double delay_ms, double packet_ms);

// The smallest delay of the recent packets, in ms (0 before any).
double base_delay(const DelayEstimate &d);

// Lets the target fall towards what is wanted, for elapsed_ms of playout.
void relax_target(DelayEstimate &d, double elapsed_ms);

// Forgets the recent delays (the sender's timeline restarted or jumped),
// keeping what was learnt about the jitter.
void restart_timeline(DelayEstimate &d);

// The target, between packet_ms and kMaxDelayMs, that maximises R for the
// lateness in the histograms.
double best_target(const DelayEstimate &d, double packet_ms);

}  // namespace sona::playout
