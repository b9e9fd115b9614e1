// Arrival-jitter measurement and the target delay.
#include "playout_delay.hpp"

#include <algorithm>

namespace sona::playout {
namespace {

// Shares of packets the target lets arrive in time: of those overtaken by
// later ones (which the playout waits one packet length more for before it
// gives them up: the target covers half of that), and of all (which it
// waits for as long as it takes).
constexpr double kOvertakenQuantile = 0.993;
constexpr double kLateQuantile = 0.85;
constexpr float kForget = 0.999f;        // weight kept per packet (about 20 s of 20 ms packets)
constexpr double kFallMsPerSecond = 20;  // how fast the target comes down

void add(LatenessHistogram &h, double lateness_ms) {
    const int bin = static_cast<int>(
        std::clamp(lateness_ms / LatenessHistogram::kBinMs, 0.0, LatenessHistogram::kBins - 1.0));
    for (auto &w : h.weight) w *= kForget;
    h.weight[static_cast<size_t>(bin)] += 1;
    h.total = h.total * kForget + 1;
}

double quantile(const LatenessHistogram &h, double q) {
    const double wanted = q * h.total;
    double sum = 0;
    for (int i = 0; i < LatenessHistogram::kBins; ++i) {
        sum += h.weight[static_cast<size_t>(i)];
        if (sum >= wanted) return (i + 1) * LatenessHistogram::kBinMs;
    }
    return kMaxDelayMs;
}

}  // namespace

double base_delay(const DelayEstimate &d) {
    if (d.recent_count == 0) return 0;
    double least = d.recent[0].delay_ms;
    for (int i = 1; i < d.recent_count; ++i)
        least = std::min(least, d.recent[static_cast<size_t>(i)].delay_ms);
    return least;
}

void observe_delay(DelayEstimate &d, int64_t position, double delay_ms, double packet_ms) {
    double overtaken = 0;
    for (int i = 0; i < d.recent_count; ++i) {
        const auto &r = d.recent[static_cast<size_t>(i)];
        if (r.position > position) overtaken = std::max(overtaken, delay_ms - r.delay_ms);
    }
    d.recent[static_cast<size_t>(d.recent_next)] = {position, delay_ms};
    d.recent_next = (d.recent_next + 1) % DelayEstimate::kRecent;
    d.recent_count = std::min(d.recent_count + 1, DelayEstimate::kRecent);

    // Lateness beyond the largest delay is no jitter the target could cover
    // (a stream that restarted, a clock that jumped): it is not learnt.
    const double late = delay_ms - base_delay(d);
    if (overtaken <= kMaxDelayMs) add(d.overtaken, overtaken);
    if (late <= kMaxDelayMs) add(d.late, late);
    const double wanted = std::max(quantile(d.overtaken, kOvertakenQuantile) - packet_ms / 2,
                                   quantile(d.late, kLateQuantile));
    d.wanted_ms = std::clamp(wanted, std::min(packet_ms, kMaxDelayMs), kMaxDelayMs);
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
}

}  // namespace sona::playout
