// Arrival-jitter measurement and the target delay.
#include "playout_delay.hpp"

#include <algorithm>

namespace sona::playout {
namespace {

constexpr double kQuantile = 0.95;     // share of packets the target lets arrive in time
constexpr float kForget = 0.996f;      // histogram weight kept per packet (about 5 s of 20 ms packets)
constexpr double kFallMsPerSecond = 20;  // how fast the target comes down

double quantile(const DelayEstimate &d) {
    const double wanted = kQuantile * d.histogram_weight;
    double sum = 0;
    for (int i = 0; i < DelayEstimate::kBins; ++i) {
        sum += d.histogram[static_cast<size_t>(i)];
        if (sum >= wanted) return (i + 1) * DelayEstimate::kBinMs;
    }
    return kMaxDelayMs;
}

}  // namespace

double base_delay(const DelayEstimate &d) {
    if (d.recent_count == 0) return 0;
    return *std::min_element(d.recent.begin(), d.recent.begin() + d.recent_count);
}

void observe_delay(DelayEstimate &d, double delay_ms, double packet_ms) {
    d.recent[static_cast<size_t>(d.recent_next)] = delay_ms;
    d.recent_next = (d.recent_next + 1) % DelayEstimate::kRecent;
    d.recent_count = std::min(d.recent_count + 1, DelayEstimate::kRecent);

    const double late = delay_ms - base_delay(d);
    const int bin = static_cast<int>(std::clamp(late / DelayEstimate::kBinMs, 0.0,
                                                DelayEstimate::kBins - 1.0));
    for (auto &w : d.histogram) w *= kForget;
    d.histogram[static_cast<size_t>(bin)] += 1;
    d.histogram_weight = d.histogram_weight * kForget + 1;

    d.wanted_ms = std::clamp(quantile(d), std::min(packet_ms, kMaxDelayMs), kMaxDelayMs);
    d.target_ms = std::max(d.target_ms, d.wanted_ms);
}

void relax_target(DelayEstimate &d, double elapsed_ms) {
    if (d.target_ms > d.wanted_ms)
        d.target_ms = std::max(d.wanted_ms, d.target_ms - elapsed_ms * kFallMsPerSecond / 1000);
}

void restart_timeline(DelayEstimate &d) {
    d.recent_count = 0;
    d.recent_next = 0;
}

}  // namespace sona::playout
