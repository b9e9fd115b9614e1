// Direct-form filter primitives and the vector sums of the CELP codec.
//
// A filter memory of order N holds the N most recent remembered values,
// newest first: mem[0] is z^-1, mem[N-1] is z^-N. Every filter works in
// place on a block and sums its terms from the oldest to the newest.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

#include "codecs/celp/tables.hpp"
#include "codecs/common/lanes.hpp"

namespace sona::celp {

template <int N>
using FilterMemory = std::array<float, N>;

// The filters work through a local buffer of at most one frame at a time.
constexpr int kMaxBlock = kMaxFrame;

template <typename Block>
void in_blocks(std::span<float> x, Block block) {
    for (size_t p = 0; p < x.size(); p += kMaxBlock)
        block(x.subspan(p, std::min<size_t>(kMaxBlock, x.size() - p)));
}

// All-pole filter 1/A(z): y = x - a[N] y[-N] - ... - a[1] y[-1]; a[0] is taken as 1.
//
// Four samples at a time, each lane one sample. Every lane first subtracts
// the terms of the outputs before the block; a term whose output lies in the
// block is masked to +0 there, which leaves the lane as it is. Then each
// output of the block, once final, is subtracted from the later lanes,
// oldest first. So every sample subtracts its terms oldest first, as sample
// by sample.
template <int N>
void all_pole_filter(const float *a, FilterMemory<N> &mem, std::span<float> x) {
    if (x.size() > kMaxBlock) {
        in_blocks(x, [&](std::span<float> b) { all_pole_filter<N>(a, mem, b); });
        return;
    }
    const int n = static_cast<int>(x.size());
    std::array<float, N + kMaxBlock> buf;  // buf[N + i] is output i; buf[0..N-1] the memory
    for (int k = 0; k < N; ++k) buf[N - 1 - k] = mem[k];
    float *y = buf.data() + N;
    int i = 0;
    if constexpr (N >= 4) {
        // The terms four or more samples back were summed in vectors of
        // 0 + a[k] before; the newer ones, as the scalar code, take a[k] itself.
        std::array<f32x4, N + 1> coef;
        for (int k = 4; k <= N; ++k) coef[k] = f32x4{} + a[k];
        for (int k = 1; k < 4; ++k) coef[k] = splat(a[k]);
        // Lane q keeps the term of y[i + q - k] when that output precedes the block.
        constexpr i32x4 before[4] = {{}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}};
        // Output q of the block enters lane q + d with coefficient a[d].
        const f32x4 after[3] = {
            {0.0f, a[1], a[2], a[3]}, {0.0f, 0.0f, a[1], a[2]}, {0.0f, 0.0f, 0.0f, a[1]}};
        constexpr i32x4 later[3] = {{0, -1, -1, -1}, {0, 0, -1, -1}, {0, 0, 0, -1}};
        for (; i + 4 <= n; i += 4) {
            f32x4 u = load4(x.data() + i);
            for (int k = N; k >= 4; --k) u -= coef[k] * load4(y + i - k);
            for (int k = 3; k >= 1; --k) u -= masked(coef[k] * load4(y + i - k), before[k]);
            u -= masked(after[0] * __builtin_shufflevector(u, u, 0, 0, 0, 0), later[0]);
            u -= masked(after[1] * __builtin_shufflevector(u, u, 1, 1, 1, 1), later[1]);
            u -= masked(after[2] * __builtin_shufflevector(u, u, 2, 2, 2, 2), later[2]);
            store4(y + i, u);
        }
    }
    for (; i < n; ++i) {
        float v = x[i];
        for (int k = N; k >= 1; --k) v -= a[k] * y[i - k];
        y[i] = v;
    }
    std::copy(y, y + n, x.begin());
    for (int k = 0; k < N; ++k) mem[k] = y[n - 1 - k];
}

// All-zero filter A(z): y = b[N] x[-N] + ... + b[1] x[-1] + b[0] x.
template <int N>
void all_zero_filter(const float *b, FilterMemory<N> &mem, std::span<float> x) {
    if (x.size() > kMaxBlock) {
        in_blocks(x, [&](std::span<float> blk) { all_zero_filter<N>(b, mem, blk); });
        return;
    }
    const int n = static_cast<int>(x.size());
    std::array<float, N + kMaxBlock> buf;  // buf[N + i] is input i
    for (int k = 0; k < N; ++k) buf[N - 1 - k] = mem[k];
    std::copy(x.begin(), x.end(), buf.begin() + N);
    const float *in = buf.data() + N;
    // The vector lanes take 0 + b[k] for b[k], as they always have.
    std::array<float, N + 1> c;
    std::array<f32x4, N + 1> coef;
    for (int k = 0; k <= N; ++k) {
        c[k] = 0.0f + b[k];
        coef[k] = splat(c[k]);
    }
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        f32x8 v = c[N] * load8(in + i - N);
        for (int k = N - 1; k >= 0; --k) v += c[k] * load8(in + i - k);
        store8(x.data() + i, v);
    }
    for (; i + 4 <= n; i += 4) {
        f32x4 v = coef[N] * load4(in + i - N);
        for (int k = N - 1; k >= 0; --k) v += coef[k] * load4(in + i - k);
        store4(x.data() + i, v);
    }
    for (; i < n; ++i) {
        float v = b[N] * in[i - N];
        for (int k = N - 1; k >= 0; --k) v += b[k] * in[i - k];
        x[i] = v;
    }
    for (int k = 0; k < N; ++k) mem[k] = in[n - 1 - k];
}

// f(std::integral_constant<int, L>) with L = l for the subframe lengths of
// the packet layer's frame lengths (60, 90 and 120) and L = 0 for any other,
// so that loops over a subframe can have fixed bounds.
template <typename F>
decltype(auto) with_subframe_length(size_t l, F f) {
    switch (l) {
        case 60: return f(std::integral_constant<int, 60>{});
        case 90: return f(std::integral_constant<int, 90>{});
        case 120: return f(std::integral_constant<int, 120>{});
        default: return f(std::integral_constant<int, 0>{});
    }
}

// Sum of a[i] * b[i], in eight interleaved partial sums (lanes 0-3 also take
// a last group of four), then a scalar tail.
inline float dot(const float *a, const float *b, int n) {
    f32x8 acc{};
    int i = 0;
    for (; i + 8 <= n; i += 8) acc += load8(a + i) * load8(b + i);
    f32x4 lo = acc.lo;
    if (i + 4 <= n) {
        lo += load4(a + i) * load4(b + i);
        i += 4;
    }
    float tail = 0.0f;
    for (const int end = i + n % 4; i < end; ++i) tail += a[i] * b[i];
    const f32x4 s = lo + acc.hi;
    return sum4(s) + tail;
}

// Correlation of y with t and energy of y in one pass, each summed in the
// lanes of dot(), but with the first eight terms as the lanes' start instead
// of 0 + term. That can change only the sign of a zero sum; the codebook
// searches, its users, do not depend on it.
struct CorrelationEnergy {
    float cor, eng;
};
inline CorrelationEnergy correlation_energy(const float *y, const float *t, int n) {
    f32x8 cor{}, eng{};
    int i = 0;
    if (n >= 8) {
        const f32x8 v = load8(y);
        cor = v * load8(t);
        eng = v * v;
        i = 8;
    }
    for (; i + 8 <= n; i += 8) {
        const f32x8 v = load8(y + i);
        cor += v * load8(t + i);
        eng += v * v;
    }
    f32x4 clo = cor.lo, elo = eng.lo;
    if (i + 4 <= n) {
        const f32x4 v = load4(y + i);
        clo += v * load4(t + i);
        elo += v * v;
        i += 4;
    }
    float ctail = 0.0f, etail = 0.0f;
    for (const int end = i + n % 4; i < end; ++i) {
        ctail += y[i] * t[i];
        etail += y[i] * y[i];
    }
    // The lane sums of dot() for both at once: the pairs of each, then the
    // sums of the pairs.
    const f32x4 c = clo + cor.hi, e = elo + eng.hi;
    const f32x4 pairs =
        __builtin_shufflevector(c, e, 0, 2, 4, 6) + __builtin_shufflevector(c, e, 1, 3, 5, 7);
    const f32x4 sums = pairs + __builtin_shufflevector(pairs, pairs, 1, 0, 3, 2);
    return {sums[0] + ctail, sums[2] + etail};
}

// y[i] = (y[i] + g0 * v0[i]) + g1 * v1[i], for n a multiple of 8.
inline void add_scaled2(float *y, const float *v0, float g0, const float *v1, float g1, int n) {
    for (int i = 0; i < n; i += 8)
        store8(y + i, (load8(y + i) + g0 * load8(v0 + i)) + g1 * load8(v1 + i));
}

// y[i] += g * v[i].
inline void add_scaled(float *y, const float *v, float g, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) store8(y + i, load8(y + i) + g * load8(v + i));
    for (; i + 4 <= n; i += 4) store4(y + i, load4(y + i) + splat(g) * load4(v + i));
    for (; i < n; ++i) y[i] += g * v[i];
}

// True when every value is finite: x - x is 0 for those and NaN for the others.
inline bool all_finite(std::span<const float> v) {
    const int n = static_cast<int>(v.size());
    f32x4 acc{};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const f32x4 x = load4(v.data() + i);
        acc += x - x;
    }
    float s = sum4(acc);
    for (; i < n; ++i) s += v[i] - v[i];
    return s == 0.0f;
}

// Zeroes a block that holds a non-finite value, so no NaN or infinity survives
// in a persistent memory.
inline void clear_if_not_finite(std::span<float> v) {
    if (!all_finite(v)) std::fill(v.begin(), v.end(), 0.0f);
}

}  // namespace sona::celp
