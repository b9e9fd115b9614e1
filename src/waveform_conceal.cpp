#include "waveform_conceal.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "codecs/common/lanes.hpp"
#include "numeric.hpp"

namespace sona {
namespace {

// Samples the pitch is measured over: the last 20 ms.
constexpr int32_t kWindow = samples_of_ms(20);
// How long a fall of the level before a loss goes on into it: 20 ms.
constexpr int32_t kFallSamples = samples_of_ms(20);
// The history the search reads: the window and the longest lag before it.
constexpr int32_t kSearched = kWindow + kMaxPitch;
// Room for it at the fastest rate a history keeps.
using Searched = std::array<float, kSearched * kMaxHistoryScale>;

// The history sample `back` samples before the loss began (back >= 1).
float past(const WaveformHistory &h, int32_t back) {
    const int32_t i = (h.start - back) & (WaveformHistory::kSize - 1);
    return static_cast<float>(h.ring[static_cast<size_t>(i)]);
}

// The last n samples played, oldest first, at the start of x.
void searched_samples(const WaveformHistory &h, int32_t n, Searched &x) {
    std::array<int16_t, std::tuple_size_v<Searched>> linear;
    const auto count = static_cast<size_t>(n);
    recent(h, std::span(linear.data(), count));
    for (size_t i = 0; i < count; ++i) x[i] = static_cast<float>(linear[i]);
}

// Sum of a[i] * b[i] over n samples, n a multiple of 4, four lanes at a time.
float dot(const float *a, const float *b, int32_t n) {
    f32x4 sum{};
    for (int32_t i = 0; i < n; i += 4) sum += load4(a + i) * load4(b + i);
    return sum4(sum);
}

// The lag in lo..hi at which the `window` samples before `end` best match
// their copy that many samples back, by normalised cross-correlation c /
// sqrt(e). The energy e of the copy is kept running as the lag grows: one
// sample enters it, one leaves.
int32_t best_lag(const float *end, int32_t window, int32_t lo, int32_t hi) {
    const float *recent = end - window;
    double e = 0.0;
    for (int32_t i = 0; i < window; ++i) e += double{recent[i - lo]} * recent[i - lo];
    int32_t best = lo;
    double best_score = -1.0;
    for (int32_t lag = lo; lag <= hi; ++lag) {
        if (lag > lo) {
            const double in = recent[-lag], out = recent[window - lag];
            e = std::max(0.0, e + in * in - out * out);
        }
        const double c = dot(recent, recent - lag, window);
        const double score = e > 0.0 ? c / std::sqrt(e) : 0.0;
        if (score > best_score) {
            best_score = score;
            best = lag;
        }
    }
    return best;
}

// How much the level of the last window falls from its first half to its
// second, as a factor per sample, 1 for a level that holds or rises; a fall
// faster than 12 dB per half is taken as 12 dB.
float level_fall(const float *end, int32_t half) {
    const float before = dot(end - 2 * half, end - 2 * half, half);
    const float after = dot(end - half, end - half, half);
    if (!(after < before)) return 1.0f;
    const float ratio = std::max(after / before, 1.0f / 16.0f);  // of energies
    return std::pow(ratio, 0.5f / static_cast<float>(half));
}

// The pitch period of the last window: the best lag of the signal at half
// rate (pairs of samples summed, which keeps everything up to a quarter of
// the rate, far above any pitch of the range), then the best full-rate lag
// around twice it. A fifth of the work of searching every full-rate lag.
// With it the level's fall over the window, which the stand-in carries on.
void find_pitch(WaveformHistory &h) {
    const int32_t s = h.scale;
    const int32_t n = kSearched * s, window = kWindow * s;
    const int32_t shortest = kMinPitch * s, longest = kMaxPitch * s;
    Searched x;
    searched_samples(h, n, x);
    std::array<float, std::tuple_size_v<Searched> / 2> half;
    for (size_t i = 0; i < static_cast<size_t>(n / 2); ++i) half[i] = x[2 * i] + x[2 * i + 1];
    const int32_t coarse = 2 * best_lag(half.data() + n / 2, window / 2, shortest / 2, longest / 2);
    h.pitch = best_lag(x.data() + n, window, std::max(shortest, coarse - 2),
                       std::min(longest, coarse + 2));
    h.fall = level_fall(x.data() + n, window / 2);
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
// change faded in over a quarter period, and the first quarter period
// pulled towards the last decoded sample (a longer pull moves the stand-in
// off the waveform it repeats for no smoother a start).
float stand_in(const WaveformHistory &h, int32_t t) {
    const int32_t q = h.pitch / 4;
    const int32_t ten_ms = samples_of_ms(10) * h.scale;
    const int32_t periods = std::min(kMaxPeriods, 1 + t / ten_ms);
    float y = stretch(h, periods, t);
    const int32_t since = t - (periods - 1) * ten_ms;
    if (periods > 1 && since < q) {
        const float w = static_cast<float>(since + 1) / static_cast<float>(q + 1);
        y = w * y + (1.0f - w) * stretch(h, periods - 1, t);
    }
    if (t < q) y += h.offset * static_cast<float>(q - t) / static_cast<float>(q);
    return y;
}

}  // namespace

void recent(const WaveformHistory &h, std::span<int16_t> out) {
    constexpr int32_t size = WaveformHistory::kSize;
    const auto n = static_cast<int32_t>(out.size());
    const int32_t have = std::min({n, h.filled, size});
    std::fill_n(out.begin(), n - have, int16_t{0});
    const int32_t from = (h.end - have) & (size - 1);
    const int32_t first = std::min(have, size - from);
    int16_t *to = out.data() + (n - have);
    std::memcpy(to, h.ring.data() + from, sizeof(int16_t) * static_cast<size_t>(first));
    std::memcpy(to + first, h.ring.data(), sizeof(int16_t) * static_cast<size_t>(have - first));
}

void substitute(WaveformHistory &h, std::span<int16_t> out, int32_t elapsed) {
    if (elapsed == 0) {
        h.start = h.end;
        h.state_kept = true;
        h.pitch = 0;
        if (h.filled >= WaveformHistory::kNeeded * h.scale) find_pitch(h);
        if (h.pitch) h.offset = past(h, 1) - past(h, h.pitch + 1);
    }
    if (!h.pitch) {
        std::fill(out.begin(), out.end(), int16_t{0});
        return;
    }
    // The fall goes on for the loss's first 20 ms, then the loss's own fade
    // takes over.
    const int32_t until = kFallSamples * h.scale;
    float level =
        h.fall == 1.0f ? 1.0f : std::pow(h.fall, static_cast<float>(std::min(elapsed, until)));
    for (size_t i = 0; i < out.size(); ++i) {
        const int32_t t = elapsed + static_cast<int32_t>(i);
        out[i] = sample_from_float(level * stand_in(h, t));
        if (t < until) level *= h.fall;
    }
}

}  // namespace sona
