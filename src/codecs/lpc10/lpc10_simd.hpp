// Four-lane float sums for the coder's inner loops. The lanes are added
// in a fixed order, so every target gives the same bits.
#pragma once

#include <cstring>

namespace sona::lpc10 {

using Float4 = float __attribute__((vector_size(16)));

inline Float4 load4(const float *p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Float4 abs4(Float4 v) {
    using Bits4 = int __attribute__((vector_size(16)));
    return reinterpret_cast<Float4>(reinterpret_cast<Bits4>(v) & 0x7FFFFFFF);
}

inline float sum4(Float4 v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// Sum of a[i] * b[i] for i = 0..n-1.
inline float dot(const float *a, const float *b, int n) {
    Float4 acc{};
    int i = 0;
    for (; i + 4 <= n; i += 4) acc += load4(a + i) * load4(b + i);
    float s = sum4(acc);
    for (; i < n; ++i) s += a[i] * b[i];
    return s;
}

}  // namespace sona::lpc10
