#include "codecs/celp/stochastic_codebook.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "codecs/celp/filters.hpp"

namespace sona::celp {
namespace {

constexpr int kFirstCodeword = 510;  // x index of code 0

// Codewords overlap with a shift of two samples: code c + 1 is code c moved
// on by two with two new leading samples. The filtered codeword therefore
// lives in a buffer whose origin steps back by two samples per code, and only
// the first impulse-response length samples change from one code to the next.
// The fast search keeps only the even-indexed samples, in a buffer of their own
// whose origin steps back by one.
class CodebookScorer {
public:
    CodebookScorer(std::span<const float> target, std::span<const float> h, int codes, bool fast)
        : target_(target), fast_(fast), l_(static_cast<int>(target.size())),
          len_(std::min(kImpulseLength, l_)), even_(fast ? (l_ + 1) / 2 : 0) {
        // h as the correction of the first and of the second new sample.
        std::fill(h0_.begin(), h0_.end(), 0.0f);
        std::fill(h1_.begin(), h1_.end(), 0.0f);
        for (int i = 0; i < len_; ++i) {
            h0_[i] = h[i];
            h1_[i + 1] = h[i];
        }
        for (int j = 0; 2 * j <= len_; ++j) {
            h0_even_[j] = h0_[2 * j];
            h1_even_[j] = h1_[2 * j];
        }
        base_ = 2 * (codes - 1);
        float *y = buf_.data() + base_;
        std::fill(buf_.begin(), buf_.begin() + base_ + l_, 0.0f);
        for (int i = 0; i < l_; ++i) {
            const float v = x[kFirstCodeword + i];
            const int m = std::min(len_, l_ - i);
            if (v != 0.0f) add_scaled(y + i, h.data(), v, m);  // v is +1 or -1
        }
        if (fast_) {
            for (int j = 0; j < even_; ++j) target_even_[j] = target[2 * j];
            base_ /= 2;
            std::fill(evens_.begin(), evens_.begin() + base_, 0.0f);
            for (int j = 0; j < even_; ++j) evens_[base_ + j] = y[2 * j];
        }
        score(energy_full());
    }

    // Moves on to the next codeword, whose two new leading samples are x0, x1.
    void next(float x0, float x1) {
        const bool shift_only = x0 == 0.0f && x1 == 0.0f;
        if (!fast_) {
            base_ -= 2;
            float *y = buf_.data() + base_;
            if (shift_only) {
                // Shifted by two: the energy loses the two samples that left the end.
                cor_ = dot(y, target_.data(), l_);
                score(energy_ - y[l_] * y[l_] - y[l_ + 1] * y[l_ + 1]);
            } else {
                correct(y, h0_.data(), h1_.data(), x0, x1, len_ + 1);
                const CorEng s = cor_eng(y, target_.data(), l_);
                cor_ = s.cor;
                score(s.eng);
            }
        } else {
            base_ -= 1;
            float *e = evens_.data() + base_;
            if (shift_only) {
                cor_ = 2.0f * dot(e, target_even_.data(), even_);
                score(energy_ - 2.0f * e[even_] * e[even_]);
            } else {
                correct(e, h0_even_.data(), h1_even_.data(), x0, x1, len_ / 2 + 1);
                const CorEng s = cor_eng(e, target_even_.data(), even_);
                cor_ = 2.0f * s.cor;
                score(2.0f * s.eng);
            }
        }
    }

    float match() const { return match_; }
    float gain() const { return gain_; }

private:
    // y += x0 * h0 + x1 * h1, term by term in that order.
    static void correct(float *y, const float *h0, const float *h1, float x0, float x1, int n) {
        const f32x4 v0 = f32x4{} + x0, v1 = f32x4{} + x1;
        int i = 0;
        for (; i + 4 <= n; i += 4)
            store4(y + i, load4(y + i) + v0 * load4(h0 + i) + v1 * load4(h1 + i));
        for (; i < n; ++i) y[i] = y[i] + x0 * h0[i] + x1 * h1[i];
    }

    float energy_full() {
        const CorEng s = fast_ ? cor_eng(evens_.data() + base_, target_even_.data(), even_)
                               : cor_eng(buf_.data() + base_, target_.data(), l_);
        cor_ = fast_ ? 2.0f * s.cor : s.cor;
        return fast_ ? 2.0f * s.eng : s.eng;
    }

    // A codeword without filtered energy is scored as if its energy were 1.
    void score(float eng) {
        if (!(eng > 0.0f)) eng = 1.0f;
        gain_ = cor_ / eng;
        match_ = gain_ * cor_;
        energy_ = eng;
    }

    std::span<const float> target_;
    bool fast_;
    int l_, len_, even_;
    int base_;
    float cor_ = 0, gain_ = 0, match_ = 0, energy_ = 0;
    std::array<float, kImpulseLength + 2> h0_, h1_;
    std::array<float, kImpulseLength / 2 + 1> h0_even_, h1_even_;
    std::array<float, 2 * kCodebookSize + kMaxSubframe + 2> buf_;
    std::array<float, kCodebookSize + kMaxSubframe / 2 + 1> evens_;
    std::array<float, kMaxSubframe / 2 + 1> target_even_;
};

}  // namespace

CodebookChoice codebook_search(std::span<const float> target, std::span<const float> h,
                               int search_size, bool fast) {
    const int codes = std::clamp(search_size, 1, kCodebookSize);
    CodebookScorer scorer(target, h, codes, fast);
    CodebookChoice best{0, scorer.gain()};
    float best_match = scorer.match();
    for (int c = 1; c < codes; ++c) {
        const int s = kFirstCodeword - 2 * c;
        scorer.next(x[s], x[s + 1]);
        if (scorer.match() >= best_match) {
            best_match = scorer.match();
            best = {c, scorer.gain()};
        }
    }
    return best;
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

float gainencode(float gain, int &index) {
    // Bisection over the decision levels: index = number of midpoints below gain.
    int i = gain > 0.0f ? 23 : 7;
    for (int step = 4; step >= 1; step /= 2) i += gain > midpoints[i] ? step : -step;
    if (gain > midpoints[i]) ++i;
    index = i;
    return gainlog5[i];
}

void gaindecode(int index, int bits, float &gain) {
    if (bits == 5) gain = gainlog5[index];
}

void codeword(int code, float gain, std::span<float> out) {
    const float *cw = x.data() + kFirstCodeword - 2 * code;
    for (size_t i = 0; i < out.size(); ++i) out[i] = gain * cw[i];
}

}  // namespace sona::celp
