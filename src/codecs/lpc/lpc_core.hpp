// Steps the LPC 4800 and OpenLPC vocoders share: the analysis window,
// autocorrelation, the Levinson-Durbin recursion and the all-pole
// synthesis lattice. Header-only so that each codec module stays
// self-contained and the per-sample lattice inlines into its loop.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <experimental/simd>
#include <span>
#include <utility>

#include "numeric.hpp"

namespace sona::lpc {

constexpr int kOrder = 10;                // reflection coefficients per frame
constexpr float kEpsilon = 1.1920929e-07f;  // single-precision epsilon

// Hamming window scaled to unit mean square over w.size() >= 2 points.
inline void fill_window(std::span<float> w) {
    const double step = 2.0 * 3.141592653589793 / static_cast<double>(w.size() - 1);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<float>(1.5863 * (0.54 - 0.46 * std::cos(step * static_cast<double>(i))));
}

// r[t] = sum over i of x[i] * x[i + t] for t = 0..Lags-1, each lag summed
// in increasing i in the precision of T and stored as float; lags not
// below x.size() are 0. Lags are summed a vector at a time, a block of
// vectors held in registers per pass over x, so no lag's sum is reordered.
template <size_t Lags, class T>
std::array<float, Lags> autocorrelation(std::span<const T> x) {
    namespace stdx = std::experimental;
    using V = stdx::native_simd<T>;
    constexpr size_t kBlock = 6;                  // vectors of lags per pass
    constexpr size_t kSpan = kBlock * V::size();  // lags per pass
    constexpr size_t kLags = (Lags + kSpan - 1) / kSpan * kSpan;

    // The end of x followed by zeros, which add nothing to any sum: the
    // partners x[i + t] that run past the end are read from here.
    const size_t n = x.size();
    const size_t start = n > kLags ? n - kLags : 0;
    std::array<T, 2 * kLags> tail{};
    std::copy(x.begin() + start, x.end(), tail.begin());

    std::array<float, Lags> r{};
    for (size_t lag0 = 0; lag0 < kLags && lag0 < n; lag0 += kSpan) {
        std::array<V, kBlock> acc;
        acc.fill(V(0));
        const auto step = [&](size_t i, const T *partners) {
            const V xi(x[i]);
            for (size_t g = 0; g < kBlock; ++g)
                acc[g] += xi * V(partners + g * V::size(), stdx::element_aligned);
        };
        const size_t direct = n > lag0 + kSpan ? n - lag0 - kSpan : 0;
        for (size_t i = 0; i < direct; ++i) step(i, x.data() + i + lag0);
        for (size_t i = direct; i < n - lag0; ++i) step(i, tail.data() + (i + lag0 - start));
        for (size_t t = lag0; t < std::min(Lags, lag0 + kSpan); ++t)
            r[t] = static_cast<float>(acc[(t - lag0) / V::size()][(t - lag0) % V::size()]);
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

// One sample through the all-pole lattice: for m = 10 down to 1,
// u -= c_m * b[m-1] and b[m] = b[m-1] + c_m * u; then b[0] = u, which is
// returned. The stages are spelled out with constant indices so that a
// caller's local coefficients and memory can live in registers.
template <size_t... J>
inline float lattice_stages(float u, const Coefs &c, Lattice &b, std::index_sequence<J...>) {
    u -= c[kOrder - 1] * b[kOrder - 1];
    ((u -= c[kOrder - 2 - J] * b[kOrder - 2 - J], b[kOrder - 1 - J] = b[kOrder - 2 - J] + c[kOrder - 2 - J] * u),
     ...);
    b[0] = u;
    return u;
}

inline float synthesise(float e, const Coefs &c, Lattice &b) {
    return lattice_stages(e, c, b, std::make_index_sequence<kOrder - 1>());
}

// Filters a block of excitation in place with fixed coefficients.
inline void synthesise(std::span<float> x, const Coefs &c, Lattice &b) {
    Lattice mem = b;
    for (float &v : x) v = synthesise(v, c, mem);
    b = mem;
}

// Coefficients of magnitude 1 are legal codes and make the lattice grow
// without bound; once its memory overflows it is cleared so that the
// following frames are heard again.
inline void clear_if_not_finite(Lattice &b) {
    for (float v : b) {
        if (!std::isfinite(v)) {
            b.fill(0.0f);
            return;
        }
    }
}

// Lattice outputs limited to +-0.9999 and scaled to 16-bit samples
// (0.9999 * 32767 rounds to 32764); NaN gives 0.
inline void output_samples(std::span<const float> u, int16_t *samples) {
    for (size_t n = 0; n < u.size(); ++n)
        samples[n] = static_cast<int16_t>(round_even(u[n] * 32767.0f, -32764, 32764));
}

}  // namespace sona::lpc
