// Pitch search by average magnitude difference (AMDF) over the
// inverse-filtered signal, and the dynamic-programming pitch tracker
// that looks two frames back.
#include <cmath>

#include "codecs/lpc10/lpc10_encoder.hpp"
#include "codecs/lpc10/lpc10_sums.hpp"
#include "numeric.hpp"

namespace sona::lpc10 {
namespace {

// The inverse-filtered buffer split by position modulo 4, so the every-
// fourth-sample differences of the AMDF run over contiguous memory.
struct Decimated {
    std::array<std::array<float, 80>, 4> phase{};  // phase[r][m] = inv(229 + r + 4m)

    explicit Decimated(const EncoderState &st) {
        const float *inv = &st.inv(229);
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t m = 0; 4 * m + r < 312; ++m) phase[r][m] = inv[4 * m + r];
    }
    const float *at(int32_t offset) const { return &phase[offset & 3][offset >> 2]; }
};

// AMDF at one lag: 39 differences, every fourth sample, centred near 383.
float difmag(const Decimated &d, int32_t lag) {
    const int32_t offset = (156 - lag) / 2;  // from position 229
    return abs_diff_sum(d.at(offset), d.at(offset + lag), 39);
}

constexpr bool in_tau(int32_t lag) {
    if (lag < 20 || lag > 156) return false;
    if (lag < 40) return true;
    if (lag <= 80) return lag % 2 == 0;
    return lag >= 84 && lag % 4 == 0;
}

// Replaces (lag, level) by the candidate with the smallest AMDF when that
// is below the level; returns whether it did.
bool improve(const Decimated &d, std::span<const int32_t> candidates, int32_t &lag,
             int32_t &level) {
    int32_t best = 0;
    float best_amdf = 0.0f;
    for (int32_t t : candidates) {
        const float a = difmag(d, t);
        if (best == 0 || a < best_amdf) {
            best = t;
            best_amdf = a;
        }
    }
    if (best == 0 || !(best_amdf < static_cast<float>(level))) return false;
    lag = best;
    level = truncate(best_amdf);
    return true;
}

}  // namespace

PitchSearch search_pitch(const EncoderState &st) {
    const Decimated d(st);
    PitchSearch s{};
    int32_t m0 = 1;
    for (int32_t i = 1; i <= kLags; ++i) {
        s.amdf[i - 1] = difmag(d, tau[i - 1]);
        if (s.amdf[i - 1] < s.amdf[m0 - 1]) m0 = i;
    }
    int32_t lag = tau[m0 - 1];
    int32_t level = truncate(s.amdf[m0 - 1]);

    // Fine search over the lags between the table's steps.
    std::array<int32_t, 7> fine{};
    int32_t count = 0;
    for (int32_t t = std::max(lag - 3, 41); t <= std::min(lag + 3, 155); ++t)
        if (!in_tau(t)) fine[count++] = t;
    improve(d, std::span<const int32_t>(fine.data(), count), lag, level);

    // Octave check: a long lag may be twice the true period.
    if (lag >= 80) {
        const int32_t h = lag / 2;
        const std::array<int32_t, 2> pair = {h - 1, h + 1};
        const std::span<const int32_t> half =
            h % 2 == 0 ? std::span<const int32_t>(pair) : std::span<const int32_t>(&h, 1);
        if (improve(d, half, lag, level)) m0 -= 20;
    }
    s.amdf[m0 - 1] = static_cast<float>(level);

    int32_t top = std::max(m0 - 5, 1);
    for (int32_t i = top + 1; i <= std::min(m0 + 5, kLags); ++i)
        if (s.amdf[i - 1] > s.amdf[top - 1]) top = i;
    s.min_index = m0;
    s.max_index = top;
    s.lag = lag;
    return s;
}

PitchTrack track_pitch(EncoderState &st, const PitchSearch &search) {
    const std::array<float, kLags> &amdf = search.amdf;
    float slope;  // cost per index step
    if (st.voice[3][1]) {
        st.confidence = 0.75f * st.confidence + amdf[search.min_index - 1] / 2.0f;
        slope = st.confidence / 16.0f;
    } else {
        st.confidence *= 0.984375f;
        slope = st.confidence < 128.0f ? 8.0f : st.confidence / 16.0f;
    }

    // 1-based views of this call's pointer column and of the costs.
    auto &ptr = st.pointer[st.column];
    const auto &other = st.pointer[1 - st.column];
    const auto S = [&](int32_t i) -> float & { return st.cost[i - 1]; };
    const auto P = [&](int32_t i) -> int32_t & { return ptr[i - 1]; };

    P(1) = 1;
    int32_t best = 1;
    float run = S(1);
    for (int32_t i = 1; i <= kLags; ++i) {
        run += slope;
        if (run < S(i)) {
            S(i) = run;
            P(i) = best;
        } else {
            run = S(i);
            P(i) = i;
            best = i;
        }
    }
    int32_t i = best - 1;
    run = S(best);
    while (i >= 1) {
        run += slope;
        if (run < S(i)) {
            S(i) = run;
            P(i) = best;
        } else {
            best = P(i);
            i = best;
            run = S(i);
        }
        --i;
    }

    int32_t m = 1;
    for (int32_t k = 1; k <= kLags; ++k) {
        S(k) += amdf[k - 1] / 2.0f;
        if (S(k) < S(m)) m = k;
    }
    const float low = S(m);
    float high = S(1);
    for (int32_t k = 1; k <= kLags; ++k) {
        high = std::max(high, S(k));
        S(k) -= low;
    }
    high -= low;

    int32_t j = 0;
    for (int32_t k : {20, 30, 40})
        if (m > k && S(m - k) < high / 4.0f) j = k;
    m -= j;

    PitchTrack t{};
    t.emitted_index = other[P(m) - 1];
    t.lag = tau[m - 1];
    st.column = 1 - st.column;
    return t;
}

}  // namespace sona::lpc10
