// The LPC-10 coder's vector sums. dot() and abs_diff_sum() sum their terms
// in four lanes, lane j taking the terms j, j + 4, j + 8, ..., add the lanes
// as sum4() does and then the terms left over, in order.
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

// The feedback of a tenth-order all-pole filter, a[1] f[-1] + ... +
// a[10] f[-10], with a[0..10] given and f pointing at the sample to come:
// taps 8..5 and 4..1 in four lanes (lane j takes taps 8 - j and 4 - j) summed
// as sum4() does, then taps 9 and 10.
class PoleFeedback {
public:
    explicit PoleFeedback(const float *a)
        : low_{a[8], a[7], a[6], a[5]}, high_{a[4], a[3], a[2], a[1]}, a9_(a[9]), a10_(a[10]) {}
    float operator()(const float *f) const {
        return sum4(low_ * load4(f - 8) + high_ * load4(f - 4)) + a9_ * f[-9] + a10_ * f[-10];
    }

private:
    f32x4 low_, high_;
    float a9_, a10_;
};

}  // namespace sona::lpc10
