#include "codecs/gsm/gsm_rpe.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "codecs/gsm/gsm_arith.hpp"
#include "codecs/gsm/gsm_tables.hpp"

namespace sona::gsm {
namespace {

// The weighting filter's impulse response, chosen so that every product is
// a shift or a sum of two shifts.
constexpr std::array<int32_t, 11> H = {-128, -256, 0, 2048, 5120, 8192, 5120, 2048, 0, -256, -128};

template <class Acc>
void weigh(const int32_t *e, int32_t *x) {
    Acc padded[subframe_samples + 10] = {};  // e[-5..44], zero outside 0..39
    std::copy(e, e + subframe_samples, padded + 5);
    for (int i = 0; i < subframe_samples; ++i) {
        Acc sum = 4096;
        for (int t = 0; t < 11; ++t) sum += H[t] * padded[i + t];
        x[i] = sat16(sum >> 13);
    }
}

// Returns Mc and the 13 samples of the chosen grid in xM.
int32_t grid_selection(const int32_t *x, int32_t *xM) {
    int32_t Mc = 0;
    int32_t E_max = -1;
    for (int m = 0; m < 4; ++m) {
        // 16-bit x: the sum is below 13 * 2^27 and fits 32 bits.
        int32_t E = 0;
        for (int i = 0; i < rpe_pulses; ++i) {
            const int32_t t = x[m + 3 * i] >> 2;
            E += t * t;
        }
        if (2 * E > E_max) {
            E_max = 2 * E;
            Mc = m;
        }
    }
    for (int i = 0; i < rpe_pulses; ++i) xM[i] = x[Mc + 3 * i];
    return Mc;
}

}  // namespace

// The sum of |H| is 23680, so with every |e| below 2^16 the sums stay
// within 32 bits. Larger residuals take 64-bit sums; where those leave the
// 32-bit range the output saturates alike.
void weighting_filter(const int32_t *e, int32_t *x) {
    const bool narrow =
        std::all_of(e, e + subframe_samples, [](int32_t v) { return v > -65536 && v < 65536; });
    if (narrow)
        weigh<int32_t>(e, x);
    else
        weigh<int64_t>(e, x);
}

ExpMant exp_mant(int32_t xmaxc) {
    int exp = 0;
    int mant = xmaxc;
    if (xmaxc > 15) {
        exp = (xmaxc >> 3) - 1;
        mant = xmaxc - 8 * exp;
    }
    if (mant == 0) return {-4, 7};
    while (mant <= 7) {
        mant = 2 * mant + 1;
        --exp;
    }
    return {exp, mant - 8};
}

void apcm_quantize(const int32_t *xM, Subframe &out) {
    int32_t xmax = 0;
    for (int i = 0; i < rpe_pulses; ++i) xmax = std::max(xmax, std::abs(xM[i]));
    // 32768 counts as 32767, so xmaxc never exceeds 63.
    xmax = std::min(xmax, int32_t{32767});
    int e = 0;
    for (int32_t threshold : {511, 1023, 2047, 4095, 8191, 16383}) e += xmax > threshold;
    out.xmaxc = (xmax >> (e + 5)) + 8 * e;

    const auto [exp, mant] = exp_mant(out.xmaxc);
    for (int i = 0; i < rpe_pulses; ++i)
        out.xMc[i] =
            static_cast<int32_t>((shl(xM[i], 6 - exp) * int64_t{gsm_NRFAC[mant]}) >> 27) + 4;
}

void apcm_inverse(int32_t xmaxc, const int32_t *xMc, int32_t *xMp) {
    const auto [exp, mant] = exp_mant(xmaxc);
    const int shift = 6 - exp;
    const int32_t offset = shift > 0 ? 1 << (shift - 1) : 0;
    for (int i = 0; i < rpe_pulses; ++i) {
        const int32_t level = (2 * xMc[i] - 7) * 4096;
        xMp[i] = sat16(offset + mult(gsm_FAC[mant], level)) >> shift;
    }
}

void rpe_grid_positioning(int32_t Mc, const int32_t *xMp, int32_t *ep) {
    std::fill(ep, ep + subframe_samples, 0);
    for (int i = 0; i < rpe_pulses; ++i) ep[Mc + 3 * i] = xMp[i];
}

void rpe_encode(const int32_t *e, Subframe &out, int32_t *ep) {
    int32_t x[subframe_samples];
    weighting_filter(e, x);
    int32_t xM[rpe_pulses];
    out.Mc = grid_selection(x, xM);
    apcm_quantize(xM, out);
    int32_t xMp[rpe_pulses];
    apcm_inverse(out.xmaxc, out.xMc.data(), xMp);
    rpe_grid_positioning(out.Mc, xMp, ep);
}

}  // namespace sona::gsm
