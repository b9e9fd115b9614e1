// The encoder's fixed and adaptive filters: input high-pass, DC removal
// and pre-emphasis, the pitch low-pass and the second-order inverse
// filter whose output the pitch search reads.
#include <cmath>

#include "codecs/common/lanes.hpp"
#include "codecs/lpc10/lpc10_encoder.hpp"

namespace sona::lpc10 {

void high_pass(EncoderState &st, std::span<float, kFrameSamples> x) {
    float w1 = st.high_pass[0], w1p = st.high_pass[1];
    float w2 = st.high_pass[2], w2p = st.high_pass[3];
    for (float &v : x) {
        const float e1 = v + 1.85907602f * w1 - 0.864824891f * w1p;
        const float s1 = e1 - 2.0f * w1 + w1p;
        w1p = w1;
        w1 = e1;
        const float e2 = s1 + 1.93571496f * w2 - 0.941700399f * w2p;
        const float s2 = e2 - 2.0f * w2 + w2p;
        w2p = w2;
        w2 = e2;
        v = s2 * 0.902427971f;
    }
    st.high_pass = {w1, w1p, w2, w2p};
}

void store_speech(EncoderState &st, std::span<const float, kFrameSamples> x) {
    // Scale to 12 bits and take out the tracked DC bias, which follows the
    // sign of what is left over.
    float sum = 0.0f;
    for (int32_t n = 0; n < kFrameSamples; ++n) {
        const float s = x[n] * 4096.0f - st.dc_bias;
        st.speech(541 + n) = s;
        sum += s;
    }
    if (sum > 180.0f) st.dc_bias += 1.0f;
    if (sum < -180.0f) st.dc_bias -= 1.0f;

    // The pre-emphasis memory is the sample before each one.
    st.pre(541) = st.speech(541) - 0.9375f * st.pre_memory;
    for (int32_t p = 542; p <= 720; ++p) st.pre(p) = st.speech(p) - 0.9375f * st.speech(p - 1);
    st.pre_memory = st.speech(720);
}

void low_pass(EncoderState &st) {
    // Pairs of symmetric taps, four outputs at a time.
    const float *s = &st.speech(541);
    float *out = &st.low(541);
    for (int32_t n = 0; n < kFrameSamples; n += 4) {
        f32x4 acc{};
        for (int32_t k = 0; k < 15; ++k)
            acc += lowpass[k] * (load4(s + n - k) + load4(s + n - 30 + k));
        acc += lowpass[15] * load4(s + n - 15);
        store4(out + n, acc);
    }
}

float inverse_filter(EncoderState &st) {
    std::array<float, 3> r{};
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t p = 364 + 4 * k; p <= 540; p += 2) r[k] += st.low(p) * st.low(p - 4 * k);

    float a2 = 0.0f, c1 = 0.0f, c2 = 0.0f;
    if (r[0] > 1e-10f) {
        const float a1 = r[1] / r[0];
        // Exactly periodic input can make this denominator vanish; the
        // filter then falls back to pass-through.
        const float den = r[0] - a1 * r[1];
        if (std::fabs(den) > 1e-10f) {
            a2 = (r[2] - a1 * r[1]) / den;
            c1 = a1 * (1.0f - a2);
            c2 = a2;
        }
    }
    for (int32_t p = 361; p <= 540; ++p)
        st.inv(p) = st.low(p) - c1 * st.low(p - 4) - c2 * st.low(p - 8);
    return a2;
}

}  // namespace sona::lpc10
