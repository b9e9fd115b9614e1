// The LPC-10 coder's vector sums. Each sums its terms in four lanes, lane j
// taking the terms j, j + 4, j + 8, ..., adds the lanes as sum4() does and
// then the terms left over, in order.
#pragma once

#include <cmath>

#include "codecs/common/lanes.hpp"

namespace sona::lpc10 {

// Sum of a[i] * b[i] for i = 0..n-1.
inline float dot(const float *a, const float *b, int n) {
    f32x4 acc{};
    int i = 0;
    for (; i + 4 <= n; i += 4) acc += load4(a + i) * load4(b + i);
    float s = sum4(acc);
    for (; i < n; ++i) s += a[i] * b[i];
    return s;
}

// Sum of |a[i] - b[i]| for i = 0..n-1.
inline float abs_diff_sum(const float *a, const float *b, int n) {
    f32x4 acc{};
    int i = 0;
    for (; i + 4 <= n; i += 4) acc += abs4(load4(a + i) - load4(b + i));
    float s = sum4(acc);
    for (; i < n; ++i) s += std::fabs(a[i] - b[i]);
    return s;
}

}  // namespace sona::lpc10
