#include "waveform_conceal.hpp"

#include <algorithm>
#include <cmath>

#include "numeric.hpp"

namespace sona {
namespace {

// Samples the pitch is measured over: the last 20 ms.
constexpr int32_t kWindow = 160;

// The history sample `back` samples before its end (back >= 1).
float past(const WaveformHistory &h, int32_t back) {
    const int32_t i = (h.end - back) & (WaveformHistory::kSize - 1);
    return static_cast<float>(h.ring[static_cast<size_t>(i)]);
}

// The lag whose copy of the last kWindow samples matches them best, by
// normalised cross-correlation.
int32_t find_pitch(const WaveformHistory &h) {
    std::array<float, kWindow + kMaxPitch> x;  // oldest first
    const auto n = static_cast<int32_t>(x.size());
    for (int32_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = past(h, n - i);
    const float *recent = x.data() + kMaxPitch;
    int32_t best = kMinPitch;
    double best_score = -1.0;
    for (int32_t lag = kMinPitch; lag <= kMaxPitch; ++lag) {
        const float *back = recent - lag;
        double c = 0.0, e = 0.0;
        for (int32_t i = 0; i < kWindow; ++i) {
            c += double{recent[i]} * back[i];
            e += double{back[i]} * back[i];
        }
        const double score = e > 0.0 ? c / std::sqrt(e) : 0.0;
        if (score > best_score) {
            best_score = score;
            best = lag;
        }
    }
    return best;
}

// Sample j of the last `periods` pitch periods of the history, repeated:
// the stretch's last quarter period fades into the samples just before
// its start, so it wraps around without a step.
float stretch(const WaveformHistory &h, int32_t periods, int32_t j) {
    const int32_t t = h.pitch;
    const int32_t length = periods * t;
    const int32_t q = t / 4;
    j %= length;
    const float here = past(h, length - j);
    if (j < length - q) return here;
    const float w = static_cast<float>(j - (length - q) + 1) / static_cast<float>(q + 1);
    return (1.0f - w) * here + w * past(h, 2 * length - j);
}

// The stand-in at loss sample t: more periods as the loss goes on, each
// change faded in over a quarter period, and the first period pulled
// towards the last decoded sample.
float stand_in(const WaveformHistory &h, int32_t t) {
    const int32_t q = h.pitch / 4;
    const int32_t periods = std::min(kMaxPeriods, 1 + t / 80);
    float y = stretch(h, periods, t);
    const int32_t since = t - (periods - 1) * 80;
    if (periods > 1 && since < q) {
        const float w = static_cast<float>(since + 1) / static_cast<float>(q + 1);
        y = w * y + (1.0f - w) * stretch(h, periods - 1, t);
    }
    if (t < h.pitch) y += h.offset * static_cast<float>(h.pitch - t) / static_cast<float>(h.pitch);
    return y;
}

}  // namespace

void substitute(WaveformHistory &h, std::span<int16_t> out, int32_t elapsed) {
    if (elapsed == 0) {
        h.pitch = h.filled >= WaveformHistory::kNeeded ? find_pitch(h) : 0;
        if (h.pitch) h.offset = past(h, 1) - past(h, h.pitch + 1);
    }
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = h.pitch ? sample_from_float(stand_in(h, elapsed + static_cast<int32_t>(i))) : 0;
}

}  // namespace sona
