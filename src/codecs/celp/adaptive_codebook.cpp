#include "codecs/celp/adaptive_codebook.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "codecs/celp/filters.hpp"
#include "codecs/celp/frame_format.hpp"
#include "numeric.hpp"
#include "processor.hpp"

namespace sona::celp {

float quantise_pitch_gain(float gain, int &index) {
    index = 0;
    float best = std::fabs(gain - pitch2max5[0]);
    for (int i = 1; i < static_cast<int>(pitch2max5.size()); ++i) {
        const float d = std::fabs(gain - pitch2max5[i]);
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return pitch2max5[index];
}

SONA_PER_PROCESSOR void add_pitch_contribution(std::span<float> excitation, std::span<float> memory,
                                               float delay, float gain) {
    const int l = static_cast<int>(excitation.size());
    const int len = static_cast<int>(memory.size());
    const int m = truncate(delay);
    std::copy(memory.begin() + l, memory.end(), memory.begin());
    // Four samples at a time read only finished ones once the delay is 4 or more.
    float *mem = memory.data();
    int k = len - l;
    if (m >= 4)
        for (; k + 4 <= len; k += 4) store4(mem + k, load4(mem + k - m));
    for (; k < len; ++k) mem[k] = mem[k - m];
    float *e = excitation.data(), *tail = mem + len - l;
    const f32x4 g = splat(gain);
    int i = 0;
    for (; i + 4 <= l; i += 4) {
        const f32x4 v = load4(e + i) + g * load4(tail + i);
        store4(e + i, v);
        store4(tail + i, v);
    }
    for (; i < l; ++i) {
        e[i] += gain * tail[i];
        tail[i] = e[i];
    }
}

namespace {

// The delay indices of whole-number delays, ascending, and for every index
// the position in that list of the first whole-number index at or after it;
// only whole-number delays are scored.
struct WholeDelays {
    std::array<int, kDelayLevels> index{};
    std::array<int, kDelayLevels + 1> first_at{};
    int count = 0;
};
constexpr WholeDelays whole_delays = [] {
    WholeDelays w;
    for (int i = kDelayLevels - 1; i >= 0; --i) {
        const int m = static_cast<int>(pdelay[i]);
        const float frac = pdelay[i] - static_cast<float>(m);
        if (frac > -0.0001f && frac < 0.0001f) ++w.count;
    }
    int n = 0;
    for (int i = 0; i < kDelayLevels; ++i) {
        w.first_at[i] = n;
        const int m = static_cast<int>(pdelay[i]);
        const float frac = pdelay[i] - static_cast<float>(m);
        if (frac > -0.0001f && frac < 0.0001f) w.index[n++] = i;
    }
    w.first_at[kDelayLevels] = n;
    return w;
}();
static_assert(whole_delays.count == 128);  // delays 20..147

// Scores runs of consecutive whole-number delays. The filtered unextended
// candidate of delay m is the one of delay m - 1 moved on by one sample plus
// the new leading sample times h, so it lives in a buffer whose origin steps
// back by one position per delay and only its first impulse-response length
// samples are touched. The candidate of the first delay is built the same way
// from an empty buffer, its valid samples taken newest first: each sample then
// gets the terms h[j] ex[i - j] from j = 0 up, as by direct convolution.
//
// The fast search reads only the even-indexed samples. Moving on by one
// sample turns the odd samples, one position back, into the even ones, and
// the even samples into the odd ones; so the even samples of a candidate are
// those of the candidate two delays back, one position back, plus the terms
// of two new samples:
//   E(s)[j] = (E(s - 2)[j - 1] + v(s - 1) h[2 j - 1]) + v(s) h[2 j],
// in the order of the two single steps. Candidates of even and of odd step
// number thus form two chains, each in a plane of its own, and each step
// updates one plane once.
//
// Only the sign of a zero can differ from a convolution that also adds the
// terms of zero samples, and no result of the search depends on it: a zero
// score is +0 whatever the signs, and a zero gain quantises as any zero.
//
// L is the subframe length when it is known at compile time (0: taken at run
// time), so that the sums of the common lengths have fixed bounds.
template <int L, bool Fast>
class DelayScorer {
public:
    DelayScorer(std::span<const float> target, std::span<const float> h, std::span<const float> acb)
        : target_(target.data()),
          acb_end_(acb.data() + acb.size()),
          l_(static_cast<int>(target.size())) {
        // h padded with zeros to whole vectors: adding 0 * x leaves a sample as it is.
        const int len = std::min(kImpulseLength, l());
        std::copy(h.begin(), h.begin() + len, h_.begin());
        if constexpr (Fast) {
            for (int j = 0; j < even(); ++j) target_even_[j] = target[2 * j];
            for (int j = 0; 2 * j < len; ++j) h_even_[j] = h[2 * j];
            for (int j = 1; 2 * j - 1 < len; ++j) h_odd_[j] = h[2 * j - 1];
        }
    }

    // Scores the delays of whole_delays.index[p], p = first .. first +
    // count - 1, which are consecutive: the gain of each and, in match, its
    // score cor * gain, both at the delay index.
    void score(int first, int count, float *gain, float *match) {
        const int m0 = static_cast<int>(pdelay[whole_delays.index[first]]);
        start(m0);
        for (int k = 0; k < count; ++k) {
            const int m = m0 + k;
            if (k > 0) step(acb_end_[-m]);
            const CorrelationEnergy s = sums(m);
            const float g = s.eng > 0.0f ? s.cor / s.eng : s.cor;
            const int i = whole_delays.index[first + k];
            gain[i] = g;
            match[i] = s.cor * g;
        }
    }

private:
    int l() const {
        if constexpr (L > 0)
            return L;
        else
            return l_;
    }
    int even() const { return (l() + 1) / 2; }

    // The candidate of delay m from an empty buffer; the first min(m, l)
    // samples of the delayed excitation are valid, the rest are zeros.
    void start(int m) {
        if constexpr (Fast) {
            for (int c = 0; c < 2; ++c) {
                std::fill_n(planes_[c].begin() + kPlaneOrigin, kHalfPadded + even(), 0.0f);
                chain_[c] = planes_[c].data() + kPlaneOrigin;
            }
            parity_ = 0;
            last_ = 0.0f;
        } else {
            std::fill_n(buf_.begin() + kOrigin, kPadded + l(), 0.0f);
            y_ = buf_.data() + kOrigin;
        }
        const float *ex = acb_end_ - m;
        for (int t = std::min(m, l()) - 1; t >= 0; --t) step(ex[t]);
    }

    // Moves the candidate on by one sample whose value is v.
    void step(float v) {
        if constexpr (Fast) {
            parity_ ^= 1;
            float *e = --chain_[parity_];
            e[0] = 0.0f;
            add_scaled2(e, h_odd_.data(), last_, h_even_.data(), v, kHalfPadded);
            last_ = v;
        } else {
            --y_;
            y_[0] = 0.0f;
            add_scaled(y_, h_.data(), v, kPadded);
        }
    }

    const float *even_samples() const { return chain_[parity_]; }

    // Correlation with the target and energy of the candidate of delay m
    // repeated with period m; the fast search takes the even-indexed samples,
    // repeated with the delay made even, and doubles both sums.
    CorrelationEnergy sums(int m) {
        if constexpr (Fast) {
            const float *e = extended(even_samples(), m / 2, even());
            CorrelationEnergy s = correlation_energy(e, target_even_.data(), even());
            s.cor *= 2.0f;
            s.eng *= 2.0f;
            return s;
        } else {
            return correlation_energy(extended(y_, m, l()), target_, l());
        }
    }

    // y repeated with period m in the filtered domain (y itself when m >= n).
    // m is at least 10, so four sums at a time only read finished ones; the
    // copy of the first period may run up to three samples on, which the
    // sums then replace.
    const float *extended(const float *y, int m, int n) {
        if (m >= n) return y;
        float *out = out_.data();
        for (int j = 0; j < m; j += 4) store4(out + j, load4(y + j));
        int i = m;
        for (; i + 4 <= n; i += 4) store4(out + i, load4(y + i) + load4(out + i - m));
        for (; i < n; ++i) out[i] = y[i] + out[i - m];
        return out;
    }

    static constexpr int kPadded = 32;  // impulse response length in whole vectors
    static constexpr int kHalfPadded = kPadded / 2;
    // A search prepends at most kMaxSubframe samples for its first delay and
    // one for each of at most 127 more; the planes step back half as fast.
    static constexpr int kOrigin = kMaxSubframe + kDelayLevels / 2;
    static constexpr int kBufferSize = kOrigin + kMaxSubframe + kPadded;
    static constexpr int kPlaneOrigin = kOrigin / 2 + 1;
    static constexpr int kPlaneSize = kPlaneOrigin + kMaxSubframe / 2 + kHalfPadded;

    const float *target_;
    const float *acb_end_;
    int l_;
    float *y_ = nullptr;
    std::array<float *, 2> chain_{};  // the even samples after the last step of each parity
    int parity_ = 0;                  // of the last step
    float last_ = 0.0f;               // value of the last step
    std::array<float, kPadded> h_{};
    std::array<float, kHalfPadded> h_even_{};  // h[2 j]
    std::array<float, kHalfPadded> h_odd_{};   // h[2 j - 1], 0 for j = 0
    std::array<float, kMaxSubframe + 3> out_;
    std::array<float, kMaxSubframe / 2> target_even_;
    std::array<float, Fast ? 1 : kBufferSize> buf_;
    std::array<std::array<float, Fast ? kPlaneSize : 1>, 2> planes_;
};

constexpr float kSubmultipleFactor = 0.88f;
constexpr int kSubmultipleReach = 8;

template <int L, bool Fast>
PitchChoice search(std::span<const float> target, std::span<const float> h,
                   std::span<const float> acb, bool absolute, int prev_delay_index) {
    int start = 0, end = kDelayLevels - 1;
    if (!absolute) {
        start = delta_window_start(prev_delay_index);
        end = start + kDeltaLevels - 1;
    }

    // The whole-number delays of the window, at positions first .. last - 1.
    const int first = whole_delays.first_at[start];
    const int last = whole_delays.first_at[end + 1];
    // Only the window is read; its fractional delays keep 0.
    std::array<float, kDelayLevels> gain, match;
    std::fill(gain.begin() + start, gain.begin() + end + 1, 0.0f);
    std::fill(match.begin() + start, match.begin() + end + 1, 0.0f);
    DelayScorer<L, Fast>(target, h, acb).score(first, last - first, gain.data(), match.data());

    // Scores are never negative and unscored indices hold 0, so the first
    // index with the largest match is found among the scored ones.
    int best = start;
    for (int p = first; p < last; ++p)
        if (match[whole_delays.index[p]] > match[best]) best = whole_delays.index[p];

    // Prefer a submultiple of the best delay that scores nearly as well, so
    // that the search does not lock onto a multiple of the pitch period.
    int chosen = best;
    if (absolute) {
        const float threshold = kSubmultipleFactor * match[best];
        for (int t = 1; t <= submult[best][0]; ++t) {
            const int s = submult[best][t];
            int candidate = s;
            for (int j = std::max(s - kSubmultipleReach, start);
                 j <= std::min(s + kSubmultipleReach, end); ++j)
                if (match[j] > match[candidate]) candidate = j;
            if (threshold <= match[candidate]) chosen = candidate;
        }
    }

    PitchChoice c{chosen, start, 0, pdelay[chosen], 0.0f};
    c.gain = quantise_pitch_gain(gain[chosen], c.gain_index);
    return c;
}

}  // namespace

SONA_PER_PROCESSOR PitchChoice pitch_search(std::span<const float> target, std::span<const float> h,
                                            std::span<const float> acb, bool absolute,
                                            int prev_delay_index, bool fast) {
    return with_subframe_length(target.size(), [&](auto length) {
        constexpr int l = decltype(length)::value;
        return fast ? search<l, true>(target, h, acb, absolute, prev_delay_index)
                    : search<l, false>(target, h, acb, absolute, prev_delay_index);
    });
}

}  // namespace sona::celp
