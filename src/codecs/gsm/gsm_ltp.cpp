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

// Cross-correlations of 16-bit sequences: with |wt| <= 512 every product
// is below 2^24 and every 40-term sum below 2^30, so 32-bit sums are exact
// (and the loop maps onto 16-bit multiply-add instructions).
int32_t correlate16(const int16_t *a, const int16_t *b) {
    int32_t sum = 0;
    for (int i = 0; i < subframe_samples; ++i) sum += a[i] * b[i];
    return sum;
}

LagSearch full_search(const int32_t *d, const int32_t *dp, int scal) {
    int32_t wt[subframe_samples];
    for (int i = 0; i < subframe_samples; ++i) wt[i] = d[i] >> scal;
    LagSearch s;

    // The reconstructed residual normally fits 16 bits; then the exact
    // 16-bit correlation serves. Otherwise the products take 64 bits.
    const int32_t *history = dp - max_lag;
    const bool narrow = std::all_of(history, dp, [](int32_t x) { return x >= -32768 && x <= 32767; });
    if (narrow) {
        int16_t w16[subframe_samples], h16[max_lag];
        std::copy(wt, wt + subframe_samples, w16);
        std::copy(history, dp, h16);
        for (int lag = min_lag; lag <= max_lag; ++lag)
            s.offer(lag, correlate16(w16, h16 + max_lag - lag));
        return s;
    }
    for (int lag = min_lag; lag <= max_lag; ++lag) {
        int64_t L = 0;
        for (int i = 0; i < subframe_samples; ++i) L += static_cast<int64_t>(wt[i]) * dp[i - lag];
        s.offer(lag, L);
    }
    return s;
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
