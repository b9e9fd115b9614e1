// Steps the LPC 4800 and OpenLPC vocoders share: the analysis window,
// autocorrelation, the Levinson-Durbin recursion and the all-pole
// synthesis lattice. Header-only so that each codec module stays
// self-contained and the per-sample lattice inlines into its loop.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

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
// in increasing i in Acc precision and stored as float; lags not below
// x.size() are 0. All lags advance together so the inner loop vectorises
// without reordering any one lag's sum.
template <class Acc, size_t Lags>
std::array<float, Lags> autocorrelation(std::span<const float> x) {
    std::array<Acc, Lags> acc{};
    const size_t n = x.size();
    size_t i = 0;
    for (; i + Lags <= n; ++i) {
        const Acc xi = x[i];
        for (size_t t = 0; t < Lags; ++t) acc[t] += xi * static_cast<Acc>(x[i + t]);
    }
    for (; i < n; ++i) {
        const Acc xi = x[i];
        for (size_t t = 0; t < n - i; ++t) acc[t] += xi * static_cast<Acc>(x[i + t]);
    }
    std::array<float, Lags> r;
    for (size_t t = 0; t < Lags; ++t) r[t] = static_cast<float>(acc[t]);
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

using Lattice = std::array<float, kOrder + 1>;  // memory b[0..10]
using Coefs = std::array<float, kOrder>;       // c1..c10 at index 0..9

// One sample through the all-pole lattice: returns the output, which also
// becomes b[0].
inline float synthesise(float e, const Coefs &c, Lattice &b) {
    float u = e;
    for (int m = kOrder; m >= 1; --m) {
        u -= c[m - 1] * b[m - 1];
        b[m] = b[m - 1] + c[m - 1] * u;
    }
    b[0] = u;
    return u;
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

// A lattice output limited to +-0.9999 and scaled to a 16-bit sample
// (0.9999 * 32767 rounds to 32764); NaN gives 0.
inline int16_t output_sample(float u) {
    return static_cast<int16_t>(round_even(u * 32767.0f, -32764, 32764));
}

}  // namespace sona::lpc
