#include "codecs/celp/adaptive_codebook.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "codecs/celp/filters.hpp"
#include "codecs/celp/frame_format.hpp"
#include "numeric.hpp"

namespace sona::celp {

float pitchencode(float gain, int &index) {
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

void pitchvql(std::span<float> excitation, std::span<float> memory, float delay, float gain) {
    const int l = static_cast<int>(excitation.size());
    const int len = static_cast<int>(memory.size());
    const int m = truncate(delay);
    std::copy(memory.begin() + l, memory.end(), memory.begin());
    for (int k = len - l; k < len; ++k) memory[k] = memory[k - m];
    for (int i = 0; i < l; ++i) {
        excitation[i] += gain * memory[len - l + i];
        memory[len - l + i] = excitation[i];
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

// Scores consecutive whole-number delays. The filtered unextended candidate
// of delay m is the one of delay m - 1 moved on by one sample plus the new
// leading sample times h, so it lives in a buffer whose origin steps back by
// one position per delay and only its first impulse-response length samples
// are touched. The fast search reads only the even-indexed samples, so it
// keeps the buffer as two planes, the even and the odd positions, in which
// those samples lie side by side.
class DelayScorer {
public:
    DelayScorer(std::span<const float> target, std::span<const float> h,
                std::span<const float> acb, bool fast)
        : target_(target.data()), acb_end_(acb.data() + acb.size()), fast_(fast),
          l_(static_cast<int>(target.size())), len_(std::min(kImpulseLength, l_)),
          even_((l_ + 1) / 2) {
        // h padded with zeros to whole vectors: adding 0 * x leaves a sample as it is.
        std::copy(h.begin(), h.begin() + len_, h_.begin());
        for (int j = 0; j < len_; ++j) h_splat_[j] = f32x4{} + h[j];
        if (fast_) {
            for (int j = 0; j < even_; ++j) target_even_[j] = target[2 * j];
            for (int j = 0; 2 * j < len_; ++j) h_even_[j] = h[2 * j];
            for (int j = 0; 2 * j + 1 < len_; ++j) h_odd_[j] = h[2 * j + 1];
        }
    }

    // pgain: the gain of delay m and, through match, its score cor * gain.
    // first starts a new run; otherwise the previous call scored m - 1.
    float pgain(int m, bool first, float &match) {
        const float *ex = acb_end_ - m;  // the first min(m, l) samples are valid
        if (first) {
            base_ = kDelayLevels;
            std::array<float, kMaxSubframe> y;
            convolve(ex, std::min(m, l_), fast_ ? y.data() : buf_.data() + base_);
            if (fast_)
                for (int i = 0; i < l_; ++i) planes_[(base_ + i) & 1][(base_ + i) >> 1] = y[i];
        } else {
            --base_;
            if (fast_) {
                float *e = planes_[base_ & 1].data() + (base_ >> 1);
                float *o = planes_[(base_ + 1) & 1].data() + ((base_ + 1) >> 1);
                e[0] = 0.0f;
                add_scaled(e, h_even_.data(), ex[0], kHalfPadded);
                add_scaled(o, h_odd_.data(), ex[0], kHalfPadded);
            } else {
                float *y = buf_.data() + base_;
                y[0] = 0.0f;
                add_scaled(y, h_.data(), ex[0], kPadded);
            }
        }

        CorEng s;
        if (!fast_) {
            s = cor_eng(extended(buf_.data() + base_, m, l_), target_, l_);
        } else {
            // Even-indexed samples only, extended with the delay made even.
            const float *e = planes_[base_ & 1].data() + (base_ >> 1);
            s = cor_eng(extended(e, m / 2, even_), target_even_.data(), even_);
            s.cor *= 2.0f;
            s.eng *= 2.0f;
        }
        const float gain = s.eng > 0.0f ? s.cor / s.eng : s.cor;
        match = s.cor * gain;
        return gain;
    }

private:
    // y = h * ex for the l samples of a subframe, ex holding `valid` samples
    // followed by zeros; four outputs at a time, each summed from j = 0 up.
    void convolve(const float *ex, int valid, float *y) const {
        std::array<float, kPadded + kMaxSubframe> padded{};  // ex, with zeros before and after
        float *e = padded.data() + kPadded;
        for (int t = 0; t < valid; ++t) e[t] = ex[t];
        int i = 0;
        for (; i + 4 <= l_; i += 4) {
            f32x4 v = h_splat_[0] * load4(e + i);
            for (int j = 1; j < len_; ++j) v += h_splat_[j] * load4(e + i - j);
            store4(y + i, v);
        }
        for (; i < l_; ++i) {
            float v = h_[0] * e[i];
            for (int j = 1; j < len_; ++j) v += h_[j] * e[i - j];
            y[i] = v;
        }
    }

    // y repeated with period m in the filtered domain (y itself when m >= n).
    const float *extended(const float *y, int m, int n) {
        if (m >= n) return y;
        std::copy(y, y + m, out_.begin());
        for (int i = m; i < n; ++i) out_[i] = y[i] + out_[i - m];
        return out_.data();
    }

    static constexpr int kPositions = kDelayLevels + kMaxSubframe;
    static constexpr int kPadded = 32;          // impulse response length in whole vectors
    static constexpr int kHalfPadded = kPadded / 2;

    const float *target_;
    const float *acb_end_;
    bool fast_;
    int l_, len_, even_;
    int base_ = 0;
    std::array<float, kPadded> h_{};
    std::array<f32x4, kImpulseLength> h_splat_;
    std::array<float, kHalfPadded> h_even_{}, h_odd_{};
    std::array<float, kMaxSubframe> out_;
    std::array<float, kMaxSubframe> target_even_;
    std::array<float, kPositions> buf_;
    std::array<std::array<float, kPositions / 2>, 2> planes_;
};

constexpr float kSubmultipleFactor = 0.88f;
constexpr int kSubmultipleReach = 8;

}  // namespace

PitchChoice psearch(std::span<const float> target, std::span<const float> h,
                    std::span<const float> acb, bool absolute, int prev_delay_index, bool fast) {
    int start = 0, end = kDelayLevels - 1;
    if (!absolute) {
        start = delta_window_start(prev_delay_index);
        end = start + kDeltaLevels - 1;
    }

    DelayScorer scorer(target, h, acb, fast);
    std::array<float, kDelayLevels> gain{}, match{};
    // Scores are never negative and unscored indices hold 0, so the first
    // index with the largest match is found among the scored ones.
    int best = start;
    for (int p = whole_delays.first_at[start];
         p < whole_delays.count && whole_delays.index[p] <= end; ++p) {
        const int i = whole_delays.index[p];
        gain[i] = scorer.pgain(static_cast<int>(pdelay[i]), p == whole_delays.first_at[start],
                               match[i]);
        if (match[i] > match[best]) best = i;
    }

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
    c.gain = pitchencode(gain[chosen], c.gain_index);
    return c;
}

}  // namespace sona::celp
