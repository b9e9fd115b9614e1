// The playout buffer's target delay, from the arrival jitter of the packets.
//
// Every packet's delay is its arrival time less its place on the sender's
// timeline (stream position times packet length). The base delay is the
// smallest delay of the recent packets; the playout runs that far plus the
// target behind the sender. A packet is lost to the playout only when it
// comes after a later packet and after its own turn (the playout then
// waits one packet length for it, concealing), so the target covers, at a
// high quantile, how much later each packet came than the later packets
// that passed it (reordering, independent jitter). A packet that is merely
// late together with the ones after it (a delay spike, a growing path
// delay) makes the playout wait for it instead; such lateness counts at a
// lower quantile, and a packet that kept the playout waiting raises the
// target at once when it was at most a packet length beyond it. The target
// rises at once and falls slowly; quantiles come from slowly forgetting
// histograms.
#pragma once

#include <array>
#include <cstdint>

namespace sona::playout {

// The largest target delay, and the most audio the buffer holds.
constexpr double kMaxDelayMs = 1000;

struct LatenessHistogram {
    static constexpr double kBinMs = 1;
    static constexpr int kBins = static_cast<int>(kMaxDelayMs / kBinMs);
    std::array<float, kBins> weight{};
    float total = 0;
};

struct DelayEstimate {
    static constexpr int kRecent = 50;  // packets the base delay is the minimum of

    struct Recent {
        int64_t position;
        double delay_ms;
    };
    std::array<Recent, kRecent> recent{};
    int recent_count = 0, recent_next = 0;
    LatenessHistogram overtaken;  // delay beyond that of later packets already here
    LatenessHistogram late;       // delay beyond the base delay
    double target_ms = 0;         // the target: lateness to cover beyond the base delay
    double wanted_ms = 0;         // what the histograms ask for; the target falls towards it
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

// Lets the target fall towards what the histograms ask for, for elapsed_ms
// of playout.
void relax_target(DelayEstimate &d, double elapsed_ms);

// Forgets the recent delays (the sender's timeline restarted or jumped),
// keeping what was learnt about the jitter.
void restart_timeline(DelayEstimate &d);

}  // namespace sona::playout
