// Direct-form filter primitives and the vector sums of the CELP codec.
//
// A filter memory of order N holds the N most recent remembered values,
// newest first: mem[0] is z^-1, mem[N-1] is z^-N. Every filter works in
// place on a block and sums its terms from the oldest to the newest.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "codecs/celp/tables.hpp"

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
template <int N>
void polefilt(const float *a, FilterMemory<N> &mem, std::span<float> x) {
    if (x.size() > kMaxBlock) {
        in_blocks(x, [&](std::span<float> b) { polefilt<N>(a, mem, b); });
        return;
    }
    const int n = static_cast<int>(x.size());
    std::array<float, N + kMaxBlock> y;  // y[N + i] is output i; y[0..N-1] the memory
    for (int k = 0; k < N; ++k) y[N - 1 - k] = mem[k];
    for (int i = 0; i < n; ++i) {
        float v = x[i];
        for (int k = N; k >= 1; --k) v -= a[k] * y[N + i - k];
        y[N + i] = v;
        x[i] = v;
    }
    for (int k = 0; k < N; ++k) mem[k] = y[n + N - 1 - k];
}

// All-zero filter A(z): y = b[N] x[-N] + ... + b[1] x[-1] + b[0] x.
template <int N>
void zerofilt(const float *b, FilterMemory<N> &mem, std::span<float> x) {
    if (x.size() > kMaxBlock) {
        in_blocks(x, [&](std::span<float> blk) { zerofilt<N>(b, mem, blk); });
        return;
    }
    const int n = static_cast<int>(x.size());
    std::array<float, N + kMaxBlock> in;  // in[N + i] is input i
    for (int k = 0; k < N; ++k) in[N - 1 - k] = mem[k];
    std::copy(x.begin(), x.end(), in.begin() + N);
    // Term by term over the whole block, so the per-sample order stays oldest first.
    for (int i = 0; i < n; ++i) x[i] = b[N] * in[i];
    for (int k = N - 1; k >= 0; --k)
        for (int i = 0; i < n; ++i) x[i] += b[k] * in[N + i - k];
    for (int k = 0; k < N; ++k) mem[k] = in[n + N - 1 - k];
}

inline void polefilt2(const float *a, FilterMemory<2> &m, std::span<float> x) { polefilt<2>(a, m, x); }
inline void zerofilt2(const float *b, FilterMemory<2> &m, std::span<float> x) { zerofilt<2>(b, m, x); }
inline void polefilt10(const float *a, FilterMemory<10> &m, std::span<float> x) { polefilt<10>(a, m, x); }
inline void zerofilt10(const float *b, FilterMemory<10> &m, std::span<float> x) { zerofilt<10>(b, m, x); }

// Sum of a[i] * b[i]. Four interleaved partial sums, which the compiler can
// keep in one vector register; the result does not depend on the build.
inline float dot(const float *a, const float *b, int n) {
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// True when every value is finite.
inline bool all_finite(std::span<const float> v) {
    return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
}

// Zeroes a block that holds a non-finite value, so no NaN or infinity survives
// in a persistent memory.
inline void clear_if_not_finite(std::span<float> v) {
    if (!all_finite(v)) std::fill(v.begin(), v.end(), 0.0f);
}

}  // namespace sona::celp
