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

// The whole-number delay of each delay index, or 0 for a fractional one;
// only whole-number delays are scored.
constexpr auto whole_delays = [] {
    std::array<int, kDelayLevels> d{};
    for (int i = 0; i < kDelayLevels; ++i) {
        const int m = static_cast<int>(pdelay[i]);
        const float frac = pdelay[i] - static_cast<float>(m);
        if (frac > -0.0001f && frac < 0.0001f) d[i] = m;
    }
    return d;
}();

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
        std::copy(h.begin(), h.begin() + len_, h_.begin());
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
            std::array<float, kMaxSubframe> y{};
            const int valid = std::min(m, l_);
            for (int j = 0; j < len_; ++j) add_scaled(y.data() + j, ex, h_[j], std::min(valid, l_ - j));
            if (fast_)
                for (int i = 0; i < l_; ++i) planes_[(base_ + i) & 1][(base_ + i) >> 1] = y[i];
            else
                std::copy(y.begin(), y.begin() + l_, buf_.begin() + base_);
        } else {
            --base_;
            if (fast_) {
                float *e = even_samples();
                float *o = planes_[(base_ + 1) & 1].data() + ((base_ + 1) >> 1);
                e[0] = ex[0] * h_even_[0];
                add_scaled(e + 1, h_even_.data() + 1, ex[0], (len_ + 1) / 2 - 1);
                add_scaled(o, h_odd_.data(), ex[0], len_ / 2);
            } else {
                float *y = buf_.data() + base_;
                y[0] = ex[0] * h_[0];
                add_scaled(y + 1, h_.data() + 1, ex[0], len_ - 1);
            }
        }

        CorEng s;
        if (!fast_) {
            s = cor_eng(extended(buf_.data() + base_, m, l_), target_, l_);
        } else {
            // Even-indexed samples only, extended with the delay made even.
            s = cor_eng(extended(even_samples(), m / 2, even_), target_even_.data(), even_);
            s.cor *= 2.0f;
            s.eng *= 2.0f;
        }
        const float gain = s.eng > 0.0f ? s.cor / s.eng : s.cor;
        match = s.cor * gain;
        return gain;
    }

private:
    float *even_samples() { return planes_[base_ & 1].data() + (base_ >> 1); }

    // y repeated with period m in the filtered domain (y itself when m >= n).
    const float *extended(const float *y, int m, int n) {
        if (m >= n) return y;
        std::copy(y, y + m, out_.begin());
        for (int i = m; i < n; ++i) out_[i] = y[i] + out_[i - m];
        return out_.data();
    }

    static constexpr int kPositions = kDelayLevels + kMaxSubframe;

    const float *target_;
    const float *acb_end_;
    bool fast_;
    int l_, len_, even_;
    int base_ = 0;
    std::array<float, kImpulseLength> h_;
    std::array<float, kImpulseLength / 2> h_even_, h_odd_;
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
    bool first = true;
    for (int i = start; i <= end; ++i) {
        if (const int m = whole_delays[i]) {
            gain[i] = scorer.pgain(m, first, match[i]);
            first = false;
        }
    }

    int best = start;
    for (int i = start + 1; i <= end; ++i)
        if (match[i] > match[best]) best = i;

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
