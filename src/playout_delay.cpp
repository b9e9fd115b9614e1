// Arrival-jitter measurement and the target delay.
#include "playout_delay.hpp"

#include <algorithm>
#include <cmath>

namespace sona::playout {
namespace {

constexpr float kForget = 0.999f;        // weight kept per packet (about 20 s of 20 ms packets)
constexpr float kRescaleAt = 1e6f;       // scale at which the weights are brought back to 1
constexpr float kNegligible = 1e-6f;     // weight, of one packet's, below which a bin is emptied
constexpr double kFallMsPerSecond = 20;  // how fast the target comes down
constexpr int kChoiceEvery = 16;         // packets between choices of the target
// The part of the mouth-to-ear delay outside the buffer that the choice
// assumes (network, packetisation, devices): it places the E-model's knee.
constexpr double kElsewhereMs = 60;

// Weights below kNegligible of the newest packet's are emptied, so that
// none ever becomes subnormal.
void rescale(DelayEstimate &d) {
    for (LatenessHistogram *h : {&d.overtaken, &d.waited}) {
        h->total = 0;
        for (int i = 0; i <= h->top; ++i) {
            float &w = h->weight[static_cast<size_t>(i)];
            w /= d.scale;
            if (w < kNegligible) w = 0;
            h->total += w;
        }
    }
    d.scale = 1;
}

void add(LatenessHistogram &h, double lateness_ms, float weight) {
    const int bin = static_cast<int>(
        std::clamp(lateness_ms / LatenessHistogram::kBinMs, 0.0, LatenessHistogram::kBins - 1.0));
    for (; h.top < bin; ++h.top) h.weight[static_cast<size_t>(h.top + 1)] = 0;
    h.weight[static_cast<size_t>(bin)] += weight;
    h.total += weight;
}

// Bins at the top that have been forgotten leave the range in use.
void trim(LatenessHistogram &h, float scale) {
    while (h.top >= 0 && h.weight[static_cast<size_t>(h.top)] < kNegligible * scale) {
        h.total -= h.weight[static_cast<size_t>(h.top)];
        --h.top;
    }
}

}  // namespace

double best_target(const DelayEstimate &d, double packet_ms) {
    constexpr double bin_ms = LatenessHistogram::kBinMs;
    const LatenessHistogram &over = d.overtaken, &waited = d.waited;
    const double total = static_cast<double>(over.total) + waited.total;
    const int least = static_cast<int>(std::ceil(std::min(packet_ms, kMaxDelayMs) / bin_ms));
    // A target of j bins leaves the packets of the bins above j late. Each
    // passed packet costs one packet length; each other one a packet length
    // for every step (packet length) or part it is beyond j, which is the
    // weight above j plus the cost at target j + step.
    std::array<double, 128> waits{};  // cost of the waited packets at j + step, by j modulo step
    const int step = std::clamp(static_cast<int>(std::lround(packet_ms / bin_ms)), 1,
                                static_cast<int>(waits.size()));
    // A target above the present one is reached by waiting: the playout
    // conceals a missing packet until the delay is up (pauses and speech
    // it can lengthen instead cost nothing, but need not come in time). So
    // the rise counts as concealment once, a packet for every packet length
    // of it, against the packets in the histograms: a share of late packets
    // only just worth the delay that covers them does not pay for reaching
    // it, nor for coming down slowly after.
    const double rise_cost = d.scale * bin_ms / packet_ms;  // per bin of rise
    double over_tail = 0, waited_tail = 0, best_rating = -1e9;
    int best = least;
    for (int j = std::max(over.top, waited.top); j >= least; --j) {
        double &cost = waits[static_cast<size_t>(j % step)];
        cost += waited_tail;
        const double rise = std::max(j - d.target_ms / bin_ms, 0.0);
        const double concealed = over_tail + cost + rise * rise_cost;
        const double rating =
            playout::rating(d.codec, kElsewhereMs + j * bin_ms, total > 0 ? concealed / total : 0);
        if (rating >= best_rating) {
            best_rating = rating;
            best = j;
        }
        if (j <= over.top) over_tail += over.weight[static_cast<size_t>(j)];
        if (j <= waited.top) waited_tail += waited.weight[static_cast<size_t>(j)];
    }
    return std::clamp(best * bin_ms, std::min(packet_ms, kMaxDelayMs), kMaxDelayMs);
}

double base_delay(const DelayEstimate &d) { return d.base_ms; }

void observe_delay(DelayEstimate &d, int64_t position, double delay_ms, double packet_ms) {
    d.recent[static_cast<size_t>(d.recent_next)] = delay_ms;
    d.recent_next = (d.recent_next + 1) % DelayEstimate::kRecent;
    d.recent_count = std::min(d.recent_count + 1, DelayEstimate::kRecent);
    const double base = *std::min_element(d.recent.begin(), d.recent.begin() + d.recent_count);
    // The offset stays where it was when the base moves: the target takes
    // up the difference.
    if (d.recent_count > 1)
        d.target_ms = std::clamp(d.target_ms + d.base_ms - base, 0.0, kMaxDelayMs);
    d.base_ms = base;

    // Lateness beyond the largest delay is no jitter the target could cover
    // (a stream that restarted, a clock that jumped): it is not learnt.
    const double late = delay_ms - base;
    if (position < d.furthest) {
        if (late <= kMaxDelayMs) add(d.overtaken, late, d.scale);
    } else {
        // A wait for the packet before this one is still being made up
        // (by at most half a packet length per packet): lateness within it
        // costs nothing more.
        const double beyond = late > d.waited_ms ? late : 0;
        d.waited_ms = std::max(late, d.waited_ms) - packet_ms / 2;
        d.furthest = position;
        if (beyond <= kMaxDelayMs) add(d.waited, beyond, d.scale);
    }
    d.scale /= kForget;
    trim(d.overtaken, d.scale);
    trim(d.waited, d.scale);
    if (d.scale > kRescaleAt) rescale(d);
    // The first packet, and one beyond what is wanted, may ask for more at
    // once; otherwise the choice moves slowly with the forgetting, and is
    // made afresh now and then.
    if (late > d.wanted_ms || d.wanted_ms == 0 || ++d.since_choice >= kChoiceEvery) {
        d.wanted_ms = best_target(d, packet_ms);
        d.since_choice = 0;
    }
    d.target_ms = std::max(d.target_ms, d.wanted_ms);
}

void cover_late_packet(DelayEstimate &d, double delay_ms, double packet_ms) {
    const double late = delay_ms - base_delay(d);
    if (late <= d.target_ms + packet_ms) d.target_ms = std::clamp(late, d.target_ms, kMaxDelayMs);
}

void relax_target(DelayEstimate &d, double elapsed_ms) {
    if (d.target_ms > d.wanted_ms)
        d.target_ms = std::max(d.wanted_ms, d.target_ms - elapsed_ms * kFallMsPerSecond / 1000);
}

void restart_timeline(DelayEstimate &d) {
    d.recent_count = 0;
    d.recent_next = 0;
    d.base_ms = 0;
    d.furthest = -1;
    d.waited_ms = 0;
}

}  // namespace sona::playout
