// Pitch-period removal and repetition with a cross-fade.
#include "playout_stretch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "numeric.hpp"

namespace sona::playout {
namespace {

constexpr int32_t kLookBack = 40;           // played samples each comparison also covers
constexpr int32_t kMinOverlap = 20;         // shortest cross-fade
constexpr double kPeriodic = 0.7;           // normalised correlation that counts as a repeat
constexpr int64_t kQuietPower = 200 * 200;  // mean square below which anything goes

struct Match {
    int32_t period = 0;
    double correlation = -1;
};

// Normalised correlation of x[a, a + n) with x[b, b + n); quiet stretches
// count as matching, and with quiet_only nothing else does.
double similarity(const int16_t *x, int32_t a, int32_t b, int32_t n, bool quiet_only) {
    int64_t ab = 0, aa = 0, bb = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t u = x[a + i], v = x[b + i];
        ab += u * v;
        aa += u * u;
        bb += v * v;
    }
    if (aa < kQuietPower * n && bb < kQuietPower * n) return 1;
    if (quiet_only || aa == 0 || bb == 0) return 0;
    return static_cast<double>(ab) / std::sqrt(static_cast<double>(aa) * static_cast<double>(bb));
}

// The period p in [shortest, longest] for which x[from(p), +n(p)) best
// matches the same stretch p samples later (with quiet_only, the longest
// over which both are quiet).
template <typename From, typename Span>
Match best_period(const int16_t *x, int32_t shortest, int32_t longest, From from, Span span,
                  bool quiet_only = false) {
    Match best;
    for (int32_t p = shortest; p <= longest; ++p) {
        const double c = similarity(x, from(p), from(p) + p, span(p), quiet_only);
        // Among quiet stretches, which all match, the longest.
        if (c > best.correlation || (quiet_only && c == best.correlation)) best = {p, c};
    }
    return best;
}

// out[i] fades from a[i] to b[i] over n samples.
void cross_fade(const int16_t *a, const int16_t *b, int16_t *out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t w = i + 1;
        out[i] = static_cast<int16_t>((a[i] * (n + 1 - w) + b[i] * w) / (n + 1));
    }
}

}  // namespace

int32_t remove_period(std::span<int16_t> buffer, int32_t start, int32_t length, int32_t max_period,
                      int32_t scale, bool quiet_only) {
    const int32_t look_back = kLookBack * scale;
    const int32_t longest =
        std::min({max_period, kMaxPeriod * scale, length - kMinOverlap * scale});
    if (start < look_back || longest < kMinPeriod * scale) return 0;
    int16_t *x = buffer.data();
    // Played as x[start, +overlap) fading into x[start + p, +overlap), then
    // the rest from start + p + overlap on: p samples fewer.
    const auto overlap = [&](int32_t p) { return std::min(p, length - p); };
    const Match m = best_period(
        x, kMinPeriod * scale, longest, [&](int32_t) { return start - look_back; },
        [&](int32_t p) { return look_back + overlap(p); }, quiet_only);
    if (m.correlation < kPeriodic) return 0;
    const int32_t p = m.period, n = overlap(p);
    cross_fade(x + start, x + start + p, x + start, n);
    std::copy(x + start + p + n, x + start + length, x + start + n);
    return p;
}

int32_t insert_period(std::span<int16_t> buffer, int32_t start, int32_t length, int32_t max_period,
                      int32_t scale) {
    const int32_t look_back = kLookBack * scale;
    const int32_t longest = std::min({max_period, kMaxPeriod * scale, start - look_back});
    if (longest < kMinPeriod * scale || length < kMinOverlap * scale ||
        static_cast<size_t>(start + length) + static_cast<size_t>(longest) > buffer.size())
        return 0;
    int16_t *x = buffer.data();
    // Played as x[start, +overlap) fading into x[start - p, +overlap), then
    // x[start - p + overlap, start + length): p samples more.
    const auto overlap = [&](int32_t p) { return std::min(p, length); };
    const Match m = best_period(
        x, kMinPeriod * scale, longest, [&](int32_t p) { return start - p - look_back; },
        [&](int32_t p) { return look_back + overlap(p); });
    if (m.correlation < kPeriodic) return 0;
    const int32_t p = m.period, n = overlap(p);
    std::array<int16_t, kMaxPeriod * kMaxRateScale> faded;
    cross_fade(x + start, x + start - p, faded.data(), n);
    // The tail moves p samples on; it starts with the repeated period.
    std::copy_backward(x + start - p + n, x + start + length, x + start + length + p);
    std::copy(faded.begin(), faded.begin() + n, x + start);
    return p;
}

void fade_in(std::span<int16_t> buffer, int32_t start, int32_t length, int32_t scale) {
    const int32_t look_back = kLookBack * scale;
    const int32_t longest = std::min(kMaxPeriod * scale, start - look_back);
    const int32_t n = std::min(length, kSourceFade * scale);
    if (longest < kMinPeriod * scale || n <= 0) return;
    int16_t *x = buffer.data();
    // The period over which the last look_back samples played best repeat.
    const int32_t p =
        best_period(
            x, kMinPeriod * scale, longest, [&](int32_t p) { return start - p - look_back; },
            [&](int32_t) { return look_back; })
            .period;
    // Shifted by the difference between the last sample and its copy a
    // period back, so that it carries on from the last sample without a step.
    const int32_t offset = x[start - 1] - x[start - 1 - p];
    std::array<int16_t, kSourceFade * kMaxRateScale> carried;
    for (int32_t i = 0; i < n; ++i)
        carried[static_cast<size_t>(i)] = saturate16(x[start - p + i % p] + offset);
    cross_fade(carried.data(), x + start, x + start, n);
}

}  // namespace sona::playout
