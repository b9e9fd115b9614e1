#include "codecs/gsm/gsm_lpc_analysis.hpp"

#include <algorithm>
#include <cstdlib>

#include "codecs/gsm/gsm_arith.hpp"
#include "codecs/gsm/gsm_tables.hpp"

namespace sona::gsm {

std::array<int32_t, 9> autocorrelation(const int32_t *so) {
    int32_t smax = 0;
    for (int k = 0; k < 160; ++k) smax = std::max(smax, std::abs(so[k]));
    const int scalauto = smax == 0 ? 0 : 4 - gsm_norm(shl(smax, 16));

    // The scaling leaves every |s| at most 2048, so each sum of products
    // stays below 160 * 2^22 and 32-bit sums are exact.
    int16_t s[160];
    for (int k = 0; k < 160; ++k)
        s[k] = static_cast<int16_t>(scalauto > 0 ? so[k] >> scalauto : so[k]);

    std::array<int32_t, 9> L_ACF;
    for (int i = 0; i <= 8; ++i) {
        int32_t sum = 0;
        for (int k = i; k < 160; ++k) sum += s[k] * s[k - i];
        L_ACF[i] = 2 * sum;
    }
    return L_ACF;
}

std::array<int32_t, 8> reflection_coefficients(const std::array<int32_t, 9> &L_ACF) {
    std::array<int32_t, 8> r{};
    if (L_ACF[0] == 0) return r;

    const int nz = gsm_norm(L_ACF[0]);
    int32_t P[9], K[9];
    for (int i = 0; i <= 8; ++i) P[i] = K[i] = shl(L_ACF[i], nz) >> 16;

    for (int n = 1; n <= 8; ++n) {
        const int64_t a = std::abs(static_cast<int64_t>(P[1]));
        // P[0] reaches 0 only after an exact |P[1]| = P[0]; nothing is left
        // to predict, and dividing by it is impossible.
        if (P[0] == 0 || P[0] < a) return r;  // the remaining r stay 0
        int32_t rn = clamp32(a * 32768 / P[0]);
        if (P[1] > 0) rn = -rn;
        r[n - 1] = rn;
        if (n == 8) break;
        P[0] = add(P[0], mult(P[1], rn));
        for (int m = 1; m <= 8 - n; ++m) {
            const int32_t next = P[m + 1];
            P[m] = add(next, mult(K[m], rn));
            K[m] = add(K[m], mult(next, rn));
        }
    }
    return r;
}

std::array<int32_t, 8> code_lars(const std::array<int32_t, 8> &r) {
    std::array<int32_t, 8> LARc;
    for (int i = 0; i < 8; ++i) {
        const int32_t t = r[i] < 0 ? -r[i] : r[i];
        int32_t LAR = t < 22118 ? t >> 1 : (t < 31130 ? t - 11059 : (t - 26112) * 4);
        if (r[i] < 0) LAR = -LAR;
        const int32_t q = (mult(lar_A[i], LAR) + lar_B[i] + 256) >> 9;
        LARc[i] = std::clamp(q, lar_MIC[i], lar_MAC[i]) - lar_MIC[i];
    }
    return LARc;
}

void short_term_analysis(int32_t u[8], const int32_t rp[8], int32_t *s, int n) {
    // Each of the eight lattice stages at most doubles a magnitude below
    // 32768 (|rp| < 32768), so every sum stays below 2^23 and needs no clamp.
    int32_t mem[8];
    std::copy(u, u + 8, mem);
    for (int k = 0; k < n; ++k) {
        int32_t d = s[k];
        int32_t c = d;
        for (int i = 0; i < 8; ++i) {
            const int32_t t = mem[i];
            mem[i] = c;
            c = t + mult(rp[i], d);
            d = d + mult(rp[i], t);
        }
        s[k] = sat16(d);
    }
    for (int i = 0; i < 8; ++i) u[i] = sat16(mem[i]);
}

}  // namespace sona::gsm
