// The OpenLPC encoder's pre-emphasis: two equal sections in series.
#pragma once

#include "codecs/common/lanes.hpp"

namespace sona::openlpc {

// One section of the pre-emphasis 0.7222 (1 - 0.9615 z^-1) / (1 - 0.6944 z^-1)
// with input gain 1.584; x_prev and out_prev are its last input and output.
inline float emphasise(float v, float &x_prev, float &out_prev) {
    const float x = 1.58399999f * v;
    const auto out = static_cast<float>(0.7222222178530546 * x - 0.6944444398453207 * x_prev +
                                        0.6944444398453207 * out_prev);
    x_prev = x;
    out_prev = out;
    return out;
}

// Both sections side by side in the two lanes of a vector, the second one
// sample behind the first: each step runs the first on a new input in lane
// 0 and the second on the first's previous output in lane 1, each lane as
// emphasise() does it. The last inputs and outputs of lane j are those of
// section j + 1 (floats held exactly in doubles).
struct EmphasisPair {
    f64x2 x_prev, out_prev;
    float first;  // the first section's latest output

    // Returns the second section's output.
    float step(float v) {
        const f32x2 in = {v, first};
        const f64x2 x = __builtin_convertvector(1.58399999f * in, f64x2);
        const f32x2 out = __builtin_convertvector(
            0.7222222178530546 * x - 0.6944444398453207 * x_prev + 0.6944444398453207 * out_prev,
            f32x2);
        x_prev = x;
        out_prev = __builtin_convertvector(out, f64x2);
        first = out[0];
        return out[1];
    }
};

}  // namespace sona::openlpc
