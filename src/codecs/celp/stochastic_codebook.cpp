#include "codecs/celp/stochastic_codebook.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "codecs/celp/filters.hpp"
#include "processor.hpp"

namespace sona::celp {
namespace {

constexpr int kFirstCodeword = 510;  // stochastic_codebook index of code 0

// Codewords overlap with a shift of two samples: code c + 1 is code c moved
// on by two with two new leading samples. The filtered codeword therefore
// lives in a buffer whose origin steps back by two samples per code, and only
// the first impulse-response length samples change from one code to the next.
// The fast search keeps only the even-indexed samples, in a buffer of their own
// whose origin steps back by one.
//
// Codeword samples are -1, 0 or +1, so a correction adds or subtracts h, and
// the terms of zero samples are left out. That can change only the sign of a
// zero, and nothing the search returns depends on it: a zero score is +0
// whatever the signs, and a zero gain quantises as any zero.
//
// L is the subframe length when it is known at compile time (0: taken at run
// time), so that the sums of the common lengths have fixed bounds.
template <int L, bool Fast>
class CodebookScorer {
public:
    CodebookScorer(std::span<const float> target, std::span<const float> h, int codes)
        : target_(target.data()), l_(static_cast<int>(target.size())) {
        const int len = std::min(kImpulseLength, l());
        // h as the correction of the first and of the second new sample.
        std::fill(h0_.begin(), h0_.end(), 0.0f);
        std::fill(h1_.begin(), h1_.end(), 0.0f);
        for (int i = 0; i < len; ++i) {
            h0_[i] = h[i];
            h1_[i + 1] = h[i];
        }
        if constexpr (Fast) {
            for (int j = 0; j < kHalfCorrected; ++j) {
                h0_even_[j] = h0_[2 * j];
                h1_even_[j] = h1_[2 * j];
                h_odd_[j] = h1_[2 * j + 2];  // h[2 j + 1]
            }
            for (int j = 0; j < even(); ++j) target_even_[j] = target[2 * j];
        }

        // The filtered first codeword: for each sample from the first on,
        // h added to or subtracted from the samples it reaches. Terms past
        // the end of the codeword land in samples no later codeword reads.
        base_ = Fast ? codes - 1 : 2 * (codes - 1);
        float *y = buf_.data() + base_;
        std::fill(buf_.begin(), buf_.begin() + base_ + (Fast ? even() : l()), 0.0f);
        for (int i = 0; i < l(); ++i) {
            const float v = stochastic_codebook[kFirstCodeword + i];  // +1, -1 or 0
            if (v == 0.0f) continue;
            if constexpr (Fast) {
                // Only the samples at even positions i + k.
                if (i % 2 == 0)
                    add_scaled(y + i / 2, h0_even_.data(), v, kHalfCorrected);
                else
                    add_scaled(y + (i + 1) / 2, h_odd_.data(), v, kHalfCorrected);
            } else {
                add_scaled(y + i, h0_.data(), v, kCorrected);
            }
        }
        const CorrelationEnergy s = sums(y);
        cor_ = s.cor;
        score(s.eng);
    }

    // Moves on to the next codeword, whose two new leading samples are x0, x1.
    void next(float x0, float x1) {
        const bool shift_only = x0 == 0.0f && x1 == 0.0f;
        base_ -= Fast ? 1 : 2;
        float *y = buf_.data() + base_;
        if (shift_only) {
            // Shifted by two: the energy loses what left the end.
            if constexpr (Fast) {
                cor_ = 2.0f * dot(y, target_even_.data(), even());
                score(energy_ - 2.0f * y[even()] * y[even()]);
            } else {
                cor_ = dot(y, target_, l());
                score(energy_ - y[l()] * y[l()] - y[l() + 1] * y[l() + 1]);
            }
        } else {
            if constexpr (Fast)
                correct(y, h0_even_.data(), h1_even_.data(), x0, x1, kHalfCorrected);
            else
                correct(y, h0_.data(), h1_.data(), x0, x1, kCorrected);
            const CorrelationEnergy s = sums(y);
            cor_ = s.cor;
            score(s.eng);
        }
    }

    float match() const { return match_; }
    float gain() const { return gain_; }

private:
    int l() const {
        if constexpr (L > 0)
            return L;
        else
            return l_;
    }
    int even() const { return (l() + 1) / 2; }

    // y += x0 * h0 + x1 * h1, term by term in that order, without the zero terms.
    static void correct(float *y, const float *h0, const float *h1, float x0, float x1, int n) {
        if (x0 == 0.0f) return add_scaled(y, h1, x1, n);
        if (x1 == 0.0f) return add_scaled(y, h0, x0, n);
        add_scaled2(y, h0, x0, h1, x1, n);
    }

    // Correlation and energy of the codeword: on the even-indexed samples,
    // doubled, in the fast search.
    CorrelationEnergy sums(const float *y) const {
        if constexpr (Fast) {
            const CorrelationEnergy s = correlation_energy(y, target_even_.data(), even());
            return {2.0f * s.cor, 2.0f * s.eng};
        } else {
            return correlation_energy(y, target_, l());
        }
    }

    // A codeword without filtered energy is scored as if its energy were 1.
    void score(float eng) {
        if (!(eng > 0.0f)) eng = 1.0f;
        gain_ = cor_ / eng;
        match_ = gain_ * cor_;
        energy_ = eng;
    }

    // A correction reaches the samples 0..kImpulseLength, padded to whole vectors.
    static constexpr int kCorrected = 32;
    static constexpr int kHalfCorrected = kCorrected / 2;

    const float *target_;
    int l_;
    int base_;
    float cor_ = 0, gain_ = 0, match_ = 0, energy_ = 0;
    std::array<float, kCorrected + 2> h0_, h1_;
    std::array<float, kHalfCorrected> h0_even_, h1_even_, h_odd_;
    std::array<float, kMaxSubframe / 2> target_even_;
    std::array<float, Fast ? kCodebookSize + kMaxSubframe / 2 + kHalfCorrected
                           : 2 * kCodebookSize + kMaxSubframe + kCorrected>
        buf_;
};

template <int L, bool Fast>
CodebookChoice search(std::span<const float> target, std::span<const float> h, int codes) {
    CodebookScorer<L, Fast> scorer(target, h, codes);
    CodebookChoice best{0, scorer.gain()};
    float best_match = scorer.match();
    for (int c = 1; c < codes; ++c) {
        const int s = kFirstCodeword - 2 * c;
        scorer.next(stochastic_codebook[s], stochastic_codebook[s + 1]);
        if (scorer.match() >= best_match) {
            best_match = scorer.match();
            best = {c, scorer.gain()};
        }
    }
    return best;
}

}  // namespace

SONA_PER_PROCESSOR CodebookChoice codebook_search(std::span<const float> target,
                                                  std::span<const float> h, int search_size,
                                                  bool fast) {
    const int codes = std::clamp(search_size, 1, kCodebookSize);
    return with_subframe_length(target.size(), [&](auto length) {
        constexpr int l = decltype(length)::value;
        return fast ? search<l, true>(target, h, codes) : search<l, false>(target, h, codes);
    });
}

float pitch_scaling(std::span<const float> target_save, std::span<const float> target,
                    float target_energy) {
    const int l = static_cast<int>(target.size());
    const float r = (1e-6f + dot(target_save.data(), target.data(), l)) / target_energy;
    const float s = std::sqrt(std::fabs(r));
    if (s < 0.2f) return 0.2f;
    if (s <= 0.9f) return s;
    return 1.4f * s;
}

float quantise_codebook_gain(float gain, int &index) {
    // Bisection over the decision levels: index = number of midpoints below gain.
    int i = gain > 0.0f ? 23 : 7;
    for (int step = 4; step >= 1; step /= 2) i += gain > midpoints[i] ? step : -step;
    if (gain > midpoints[i]) ++i;
    index = i;
    return gainlog5[i];
}

void decode_codebook_gain(int index, int bits, float &gain) {
    if (bits == 5) gain = gainlog5[index];
}

void codeword(int code, float gain, std::span<float> out) {
    const float *cw = stochastic_codebook.data() + kFirstCodeword - 2 * code;
    for (size_t i = 0; i < out.size(); ++i) out[i] = gain * cw[i];
}

}  // namespace sona::celp
