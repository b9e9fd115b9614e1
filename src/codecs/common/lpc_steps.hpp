// Steps the LPC 4800 and OpenLPC vocoders share: the analysis window,
// autocorrelation, the Levinson-Durbin recursion and the all-pole
// synthesis lattice. Header-only so that each codec module stays
// self-contained.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

#include "codecs/common/lanes.hpp"
#include "numeric.hpp"

namespace sona::lpc {

constexpr int kOrder = 10;                  // reflection coefficients per frame
constexpr float kEpsilon = 1.1920929e-07f;  // single-precision epsilon

// Hamming window scaled to unit mean square over w.size() >= 2 points.
inline void fill_window(std::span<float> w) {
    const double step = 2.0 * 3.141592653589793 / static_cast<double>(w.size() - 1);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<float>(1.5863 * (0.54 - 0.46 * std::cos(step * static_cast<double>(i))));
}

// How autocorrelation<Lags, T> covers its lags: passes over the signal,
// each summing a block of vectors of consecutive lags held in registers.
template <size_t Lags, class T>
struct AutocorrelationPlan {
    using V = Vector16<T>;
    static constexpr size_t kWidth = sizeof(V) / sizeof(T);  // lags per vector
    static constexpr size_t kVectors = (Lags + kWidth - 1) / kWidth;
    static constexpr size_t kPasses = (kVectors + 6) / 7;  // at most 7 vectors per pass
    static constexpr size_t kBlock = (kVectors + kPasses - 1) / kPasses;
    static constexpr size_t kSpan = kBlock * kWidth;  // lags per pass
};

// Zeros that must follow the signal of autocorrelation<Lags, T>: the
// partners x[i + t] of a pass that run past the end are read from them.
template <size_t Lags, class T>
constexpr size_t kAutocorrelationPad = AutocorrelationPlan<Lags, T>::kSpan - 1;

// r[t] = sum over i = 0..n-1-t of x[i] * x[i + t] for t = 0..Lags-1, each
// lag summed in increasing i in the precision of T and stored as float;
// lags not below n are 0. x holds the n points followed by
// kAutocorrelationPad<Lags, T> zeros. Lags are summed a vector at a time,
// so no lag's sum is reordered; the zeros past the end add only zero
// products, which leave every sum as it is.
template <size_t Lags, class T>
std::array<float, Lags> autocorrelation(std::span<const T> x, size_t n) {
    using Plan = AutocorrelationPlan<Lags, T>;
    using V = typename Plan::V;
    constexpr size_t kW = Plan::kWidth;

    std::array<float, Lags> r{};
    for (size_t lag0 = 0; lag0 < Lags && lag0 < n; lag0 += Plan::kSpan) {
        const T *partners = x.subspan(lag0, n - lag0 + kAutocorrelationPad<Lags, T>).data();
        std::array<V, Plan::kBlock> acc{};
        for (size_t i = 0; i < n - lag0; ++i) {
            // Hiding where p points keeps the compiler from unrolling the
            // loop to carry loaded partners over to later turns, which
            // costs more instructions than loading them again (without it
            // the OpenLPC encoder runs 4 % more instructions per frame).
            const T *p = partners + i;
            asm("" : "+r"(p));
            for (size_t g = 0; g < Plan::kBlock; ++g) acc[g] += x[i] * load_lanes<V>(p + g * kW);
        }
        for (size_t t = lag0; t < std::min(Lags, lag0 + Plan::kSpan); ++t)
            r[t] = static_cast<float>(acc[(t - lag0) / kW][(t - lag0) % kW]);
    }
    return r;
}

// Levinson-Durbin recursion on r[0..k.size()], writing the reflection
// coefficients k1..kp to k[0..p-1]. The recursion stops when the error is 0
// or below `floor` in magnitude, leaving the remaining coefficients 0.
// Returns the final prediction error.
inline float durbin(std::span<const float> r, std::span<float> k, float floor) {
    const size_t p = k.size();
    std::array<float, kOrder + 1> a{};
    std::array<float, kOrder + 1> prev{};
    std::fill(k.begin(), k.end(), 0.0f);
    float e = r[0];
    for (size_t i = 1; i <= p; ++i) {
        if (e == 0.0f || std::fabs(e) < floor) break;
        float acc = -r[i];
        for (size_t j = 1; j < i; ++j) {
            prev[j] = a[j];
            acc -= a[j] * r[i - j];
        }
        const float ki = acc / e;
        k[i - 1] = ki;
        a[i] = ki;
        for (size_t j = 1; j < i; ++j) a[j] = prev[j] + ki * prev[i - j];
        e *= 1.0f - ki * ki;
    }
    return e;
}

// Lattice memory b[0..9]. The last stage's b[10] is written by the
// textbook recursion but never read, so it is not kept.
using Lattice = std::array<float, kOrder>;
using Coefs = std::array<float, kOrder>;  // c1..c10 at index 0..9

// The all-pole lattice over a block of excitation e: for each sample,
// u = e; for m = 10 down to 1, u -= c_m * b[m-1] and b[m] = b[m-1] + c_m * u;
// then b[0] = u. The output u is limited to +-0.9999 and scaled to a 16-bit
// sample (0.9999 * 32767 rounds to 32764; NaN gives 0). With Glide, every
// c_m then steps by dk_m.
//
// The memory and coefficients live in local arrays and the stage loops have
// fixed bounds, so the compiler unrolls them and keeps every value in a
// register across the block: no sample waits on the memory stores of the
// one before.
//
// Coefficients of magnitude 1 are legal codes and make the lattice grow
// without bound; once its memory overflows it is cleared at the end of the
// block so that the following frames are heard again.
template <bool Glide>
void synthesise(std::span<const float> e, int16_t *samples, const Coefs &c0, const Coefs &dk,
                Lattice &b) {
    Coefs c = c0;
    Lattice mem = b;
    for (size_t n = 0; n < e.size(); ++n) {
        float u = e[n] - c[kOrder - 1] * mem[kOrder - 1];  // stage 10, whose b[10] is unused
        for (size_t m = kOrder - 1; m-- > 0;) {
            u -= c[m] * mem[m];
            mem[m + 1] = mem[m] + c[m] * u;
        }
        mem[0] = u;
        samples[n] = static_cast<int16_t>(round_even(u * 32767.0f, -32764, 32764));
        if constexpr (Glide)
            for (size_t m = 0; m < kOrder; ++m) c[m] += dk[m];
    }
    b = mem;
    if (!std::all_of(b.begin(), b.end(), [](float v) { return std::isfinite(v); })) b.fill(0.0f);
}

}  // namespace sona::lpc
