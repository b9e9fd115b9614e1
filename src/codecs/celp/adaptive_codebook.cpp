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

PitchChoice no_pitch_choice() {
    PitchChoice c{0, 0, 0, 20.0f, 0.0f};
    c.gain = pitchencode(0.0f, c.gain_index);
    return c;
}

namespace {

// Scores consecutive whole-number delays. The filtered unextended candidate
// of delay m is the one of delay m - 1 moved on by one sample plus the new
// leading sample times h, so it lives in a buffer whose origin steps back by
// one sample per delay and only the first impulse-response length samples
// are touched.
class DelayScorer {
public:
    DelayScorer(std::span<const float> target, std::span<const float> h,
                std::span<const float> acb, bool fast)
        : target_(target), h_(h), acb_(acb), fast_(fast), l_(static_cast<int>(target.size())),
          len_(std::min(kImpulseLength, l_)) {
        for (int j = 0; 2 * j < l_; ++j) target_even_[j] = target[2 * j];
    }

    // pgain: the gain of delay m and, through match, its score cor * gain.
    // first starts a new run; otherwise the previous call scored m - 1.
    float pgain(int m, bool first, float &match) {
        const int acb_len = static_cast<int>(acb_.size());
        const float *ex = acb_.data() + acb_len - m;  // the first min(m, l) samples are valid
        if (first) {
            base_ = kDelayLevels;
            float *y = buf_.data() + base_;
            const int valid = std::min(m, l_);
            for (int i = 0; i < l_; ++i) {
                float s = 0.0f;
                for (int j = std::max(0, i - valid + 1); j <= std::min(i, len_ - 1); ++j)
                    s += h_[j] * ex[i - j];
                y[i] = s;
            }
        } else {
            --base_;
            float *y = buf_.data() + base_;
            y[0] = ex[0] * h_[0];
            for (int i = 1; i < len_; ++i) y[i] += ex[0] * h_[i];
        }
        const float *y = buf_.data() + base_;

        float cor, eng;
        if (!fast_) {
            const float *out = y;
            if (m < l_) {
                // Periodic extension in the filtered domain.
                std::copy(y, y + m, out_.begin());
                for (int i = m; i < l_; ++i) out_[i] = y[i] + out_[i - m];
                out = out_.data();
            }
            cor = dot(out, target_.data(), l_);
            eng = dot(out, out, l_);
        } else {
            // Even-indexed samples only, extended with the delay made even.
            const int half = m / 2;
            const int n = (l_ + 1) / 2;
            for (int j = 0; j < n; ++j) out_[j] = j >= half ? y[2 * j] + out_[j - half] : y[2 * j];
            cor = 2.0f * dot(out_.data(), target_even_.data(), n);
            eng = 2.0f * dot(out_.data(), out_.data(), n);
        }
        const float gain = eng > 0.0f ? cor / eng : cor;
        match = cor * gain;
        return gain;
    }

private:
    std::span<const float> target_, h_, acb_;
    bool fast_;
    int l_, len_;
    int base_ = 0;
    std::array<float, kDelayLevels + kMaxSubframe> buf_;
    std::array<float, kMaxSubframe> out_;
    std::array<float, kMaxSubframe> target_even_;
};

constexpr float kWholeTolerance = 0.0001f;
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
        const int m = truncate(pdelay[i]);
        const float frac = pdelay[i] - static_cast<float>(m);
        if (frac > -kWholeTolerance && frac < kWholeTolerance) {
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
