#include "codecs/gsm/gsm_ltp.hpp"

#include <algorithm>
#include <cstdlib>

#include "codecs/gsm/gsm_arith.hpp"
#include "codecs/gsm/gsm_frame.hpp"

namespace sona::gsm {
namespace {

constexpr int min_lag = 40;
constexpr int max_lag = 120;

// Keeps the first lag with the strictly largest correlation.
struct LagSearch {
    int32_t Nc = min_lag;
    int32_t L_max = 0;
    void offer(int lag, int64_t L) {
        const int32_t v = clamp32(L);
        if (v > L_max) {
            L_max = v;
            Nc = lag;
        }
    }
};

// The correlation of wt with the history at every lag, with samples of
// type Sample summed in Acc.
template <class Sample, class Acc>
LagSearch correlate_lags(const int32_t *wt, const int32_t *history) {
    Sample w[subframe_samples], h[max_lag];
    std::copy(wt, wt + subframe_samples, w);
    std::copy(history, history + max_lag, h);
    LagSearch s;
    for (int lag = min_lag; lag <= max_lag; ++lag) {
        const Sample *past = h + max_lag - lag;
        Acc L = 0;
        for (int i = 0; i < subframe_samples; ++i) L += static_cast<Acc>(w[i]) * past[i];
        s.offer(lag, L);
    }
    return s;
}

LagSearch full_search(const int32_t *d, const int32_t *dp, int scal) {
    int32_t wt[subframe_samples];
    for (int i = 0; i < subframe_samples; ++i) wt[i] = d[i] >> scal;
    // |wt| <= 512. When the reconstructed residual fits 16 bits too, as it
    // normally does, each product is below 2^24 and each 40-term sum below
    // 2^30: 16-bit samples with 32-bit sums are exact (and map onto 16-bit
    // multiply-add instructions). Otherwise the products take 64 bits.
    const int32_t *history = dp - max_lag;
    const bool narrow =
        std::all_of(history, dp, [](int32_t x) { return x >= -32768 && x <= 32767; });
    return narrow ? correlate_lags<int16_t, int32_t>(wt, history)
                  : correlate_lags<int32_t, int64_t>(wt, history);
}

LagSearch reduced_search(const int32_t *d, const int32_t *dp, int scal, int best_i) {
    const int64_t w = d[best_i] >> scal;
    LagSearch s;
    for (int lag = min_lag; lag <= max_lag; ++lag) s.offer(lag, w * dp[best_i - lag]);
    return s;
}

int32_t gain_code(int32_t L_max, int32_t L_power) {
    if (L_max <= 0) return 0;
    if (L_max >= L_power) return 3;
    const int n = gsm_norm(L_power);
    const int32_t R = shl(L_max, n) >> 16;
    const int32_t S = shl(L_power, n) >> 16;
    if (R <= mult(S, 6554)) return 0;
    if (R <= (S >> 1)) return 1;
    if (R <= mult(S, 26214)) return 2;
    return 3;
}

}  // namespace

LtpParams ltp_parameters(const int32_t *d, const int32_t *dp, bool reduced) {
    int best_i = 0;
    int32_t peak = 0;
    for (int i = 0; i < subframe_samples; ++i) {
        const int32_t a = std::abs(d[i]);
        if (a > peak) {
            peak = a;
            best_i = i;
        }
    }
    // 32767 at most, so that dmax * 65536 stays within 32 bits.
    const int32_t dmax = std::min(peak, int32_t{32767});
    int scal = 6;
    if (dmax > 0) {
        const int n = gsm_norm(dmax * 65536);
        scal = n > 6 ? 0 : 6 - n;
    }

    const LagSearch s = reduced ? reduced_search(d, dp, scal, best_i) : full_search(d, dp, scal);
    const int32_t L_max = clamp32((2 * static_cast<int64_t>(s.L_max)) >> (6 - scal));

    int64_t power = 0;
    for (int i = 0; i < subframe_samples; ++i) {
        const int64_t t = dp[i - s.Nc] >> 3;
        power += t * t;
    }
    return {s.Nc, gain_code(L_max, clamp32(2 * power))};
}

}  // namespace sona::gsm
