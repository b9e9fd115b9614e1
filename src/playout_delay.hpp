// The playout buffer's target delay, from the arrival jitter of the packets.
//
// Every packet's delay is its arrival time less its place on the sender's
// timeline (sequence position times packet length). Against the smallest
// delay of the recent packets, that tells how late the packet was; the
// target is a high quantile of that lateness over a slowly forgetting
// histogram. The target rises at once with the quantile and falls slowly.
#pragma once

#include <array>
#include <cstdint>

namespace sona::playout {

// The largest target delay, and the most audio the buffer holds.
constexpr double kMaxDelayMs = 1000;

struct DelayEstimate {
    static constexpr int kRecent = 100;     // packets the base delay is the minimum of
    static constexpr double kBinMs = 2.5;   // histogram resolution
    static constexpr int kBins = static_cast<int>(kMaxDelayMs / kBinMs);

    std::array<double, kRecent> recent{};   // delays of the last packets, in ms
    int recent_count = 0, recent_next = 0;
    std::array<float, kBins> histogram{};   // weight of each lateness bin
    float histogram_weight = 0;
    double target_ms = 0;   // the target: lateness to cover beyond the base delay
    double wanted_ms = 0;   // what the histogram asks for; the target falls towards it
};

// Takes in one packet's delay (arrival less timeline position, ms) and the
// packet's length in ms, which is the least the target covers.
void observe_delay(DelayEstimate &d, double delay_ms, double packet_ms);

// The smallest delay of the recent packets, in ms (0 before any).
double base_delay(const DelayEstimate &d);

// Lets the target fall towards what the histogram asks for, for elapsed_ms
// of playout.
void relax_target(DelayEstimate &d, double elapsed_ms);

// Forgets the recent delays (the sender's timeline restarted or jumped),
// keeping what was learnt about the jitter.
void restart_timeline(DelayEstimate &d);

}  // namespace sona::playout
