// The synthesiser: plans the pitch epochs of a frame, interpolating lag,
// coefficients (on log-area ratios) and gain from the previous frame, and
// renders each epoch from a glottal pulse or noise through an all-zero
// and an all-pole filter, scaled to its RMS and de-emphasised.
#include <algorithm>
#include <cmath>

#include "codecs/lpc10/lpc10_decoder.hpp"
#include "codecs/lpc10/lpc10_sums.hpp"
#include "numeric.hpp"

namespace sona::lpc10 {
namespace {

constexpr int32_t kUnvoicedEpoch = 45;
using Coefficients = std::array<float, kOrder>;

void render_epoch(DecoderState &st, int32_t n, bool voiced, float g, const Coefficients &k,
                  float ratio) {
    // Predictor coefficients a[1..10] from the reflection coefficients.
    std::array<float, kOrder + 1> a{};
    float product = 1.0f;
    for (int32_t i = 1; i <= kOrder; ++i) {
        const float ki = k[i - 1];
        product *= 1.0f - ki * ki;
        const std::array<float, kOrder + 1> before = a;
        for (int32_t j = 1; j < i; ++j) a[j] = before[j] - ki * before[i - j];
        a[i] = ki;
    }
    const float zero_gain = 0.7f * std::sqrt(product);

    const float s = std::min(st.previous_epoch_rms / (g + 1e-6f), 8.0f);
    for (int32_t i = 0; i < kHistory; ++i) st.filtered[i] *= s;
    st.previous_epoch_rms = g;
    st.previous_epoch_length = n;

    Noise &gen = st.noise;
    float *e = st.excitation.data() + kHistory - 1;  // e[1..n]; e[1-j] is history
    if (!voiced) {
        for (int32_t i = 1; i <= n; ++i) e[i] = static_cast<float>(gen.next() >> 6);
        const int32_t q = ((gen.next() + 32768) * (n - 1)) >> 16;
        const float h = std::min(ratio * 85.5f, 2000.0f);
        e[q + 1] += h;
        e[q + 2] -= h;
    } else {
        const float w = std::sqrt(static_cast<float>(n)) * 0.144341797f;
        float p1 = st.pulse_memory[1], p2 = st.pulse_memory[0];
        float z1 = st.noise_memory[1], z2 = st.noise_memory[0];
        for (int32_t i = 1; i <= n; ++i) {
            const float p = i <= 25 ? w * kexc[i - 1] : 0.0f;
            const auto z = static_cast<float>(gen.next() >> 6);
            e[i] = 0.125f * p + 0.75f * p1 + 0.125f * p2 - 0.125f * z + 0.25f * z1 - 0.125f * z2;
            p2 = p1;
            p1 = p;
            z2 = z1;
            z1 = z;
        }
        st.pulse_memory = {p2, p1};
        st.noise_memory = {z2, z1};
    }

    // All-zero part for the whole epoch (each output still sums its taps
    // in order), then the all-pole recursion with the first eight taps in
    // four-lane sums.
    std::array<float, kMaxEpoch + 1> zeros{};
    for (int32_t j = 1; j <= kOrder; ++j)
        for (int32_t i = 1; i <= n; ++i) zeros[i] += a[j] * e[i - j];
    const PoleFeedback feedback(a.data());
    float *f = st.filtered.data() + kHistory - 1;
    float energy = 0.0f;
    for (int32_t i = 1; i <= n; ++i) {
        const float v = e[i] + zero_gain * zeros[i];
        f[i] = v + feedback(f + i);
        energy += f[i] * f[i];
    }

    const float gain = std::sqrt(g * g * static_cast<float>(n) / energy);
    float *out = st.buffer.data() + st.fill;
    float x1 = st.deemphasis_in[1], x2 = st.deemphasis_in[0];
    float y1 = st.deemphasis_out[2], y2 = st.deemphasis_out[1], y3 = st.deemphasis_out[0];
    for (int32_t i = 1; i <= n; ++i) {
        const float o = gain * f[i];
        const float v = o - 1.9998f * x1 + x2 + 2.5f * y1 - 2.0925f * y2 + 0.585f * y3;
        x2 = x1;
        x1 = o;
        y3 = y2;
        y2 = y1;
        y1 = v;
        out[i - 1] = v;
    }
    st.deemphasis_in = {x2, x1};
    st.deemphasis_out = {y3, y2, y1};
    st.fill += n;

    std::copy(st.excitation.begin() + n, st.excitation.begin() + n + kHistory,
              st.excitation.begin());
    std::copy(st.filtered.begin() + n, st.filtered.begin() + n + kHistory, st.filtered.begin());
}

float log_area(float k) { return std::log((1.0f + k) / (1.0f - k)); }

// One pass over samples start..span adding an epoch wherever the
// candidate length fits, with lag, gain and coefficients interpolated
// between the previous values and this frame's.
struct Scan {
    DecoderState &st;
    float ratio;
    int32_t used = 0;
    int32_t pitch;  // length of the last epoch

    void run(int32_t start, int32_t span, float slope, float fixed_length, bool voiced,
             const Coefficients &from, const Coefficients &to, float rms) {
        Coefficients lar_from, lar_to, k;
        for (int32_t j = 0; j < kOrder; ++j) {
            lar_from[j] = log_area(from[j]);
            lar_to[j] = log_area(to[j]);
        }
        const float log_from = std::log(st.previous_rms), log_to = std::log(rms);
        const auto base = static_cast<float>(st.previous_pitch);
        // No candidate is shorter than this, so no epoch can end sooner.
        const int32_t shortest =
            fixed_length > 0.0f
                ? round_even(fixed_length)
                : std::max(truncate(std::min(base, base + slope * static_cast<float>(span))) - 1,
                           1);
        for (int32_t i = start; i <= span; ++i) {
            i = std::max(i, used + shortest);
            if (i > span) break;
            const int32_t length =
                fixed_length > 0.0f
                    ? round_even(fixed_length)
                    : truncate(std::floor(base + slope * static_cast<float>(i) + 0.5f));
            if (length > i - used) continue;
            used += length;
            pitch = length;
            const float t = static_cast<float>(used - length / 2) / static_cast<float>(span);
            for (int32_t j = 0; j < kOrder; ++j) {
                const float x = std::exp(lar_from[j] + t * (lar_to[j] - lar_from[j]));
                k[j] = (x - 1.0f) / (x + 1.0f);
            }
            const float g = std::exp(log_from + t * (log_to - log_from));
            render_epoch(st, length, voiced, g, k, ratio);
        }
    }
};

}  // namespace

void synthesise(DecoderState &st, const DecodedFrame &frame, int16_t *out) {
    int32_t pitch = std::clamp(frame.pitch, 20, kMaxEpoch);
    Coefficients rc;
    for (int32_t j = 0; j < kOrder; ++j) rc[j] = std::clamp(frame.rc[j], -0.99f, 0.99f);
    const float rms = std::max(frame.rms, 1.0f);
    st.previous_rms = std::max(st.previous_rms, 1.0f);
    const float ratio = rms / (st.previous_rms + 8.0f);
    const int32_t first_half = frame.voice[0], second_half = frame.voice[1];

    if (st.first_frame) {
        if (!second_half) pitch = kUnvoicedEpoch;
        const int32_t epochs = kFrameSamples / pitch;
        for (int32_t i = 0; i < epochs; ++i) render_epoch(st, pitch, second_half, rms, rc, ratio);
        st.carried = kFrameSamples - epochs * pitch;
        st.first_frame = 0;
    } else {
        const int32_t c = st.carried;
        const int32_t span = kFrameSamples + c;
        Scan scan{st, ratio, 0, pitch};
        if (first_half == st.previous_voicing && second_half == first_half) {
            if (!second_half) {
                pitch = scan.pitch = kUnvoicedEpoch;
                st.previous_pitch = kUnvoicedEpoch;
                if (ratio > 8.0f) st.previous_rms = rms;
            }
            const float slope =
                static_cast<float>(pitch - st.previous_pitch) / static_cast<float>(span);
            scan.run(1, span, slope, 0.0f, second_half, st.previous_rc, rc, rms);
        } else if (st.previous_voicing == 0) {
            // Voicing starts: the old spectrum sounds unvoiced until the last
            // 45 samples (135 when the first half is voiced already).
            const int32_t m = span - (first_half ? 135 : kUnvoicedEpoch);
            render_epoch(st, m / 2, false, st.previous_rms, st.previous_rc, ratio);
            render_epoch(st, m - m / 2, false, st.previous_rms, st.previous_rc, ratio);
            st.previous_rc = rc;
            st.previous_pitch = pitch;
            scan.used = m;
            scan.run(m + 1, span, 0.0f, 0.0f, true, rc, rc, rms);
        } else {
            // Voicing ends: voiced epochs with the old spectrum up to 45 (or
            // 135) samples on, then unvoiced epochs with the new one.
            const int32_t first_span = (first_half ? 135 : kUnvoicedEpoch) + c;
            scan.run(1, first_span, 0.0f, 0.0f, true, st.previous_rc, st.previous_rc, rms);
            const int32_t start = scan.used + 1;
            auto length = static_cast<float>((span - start) / 2);
            if (length > 90.0f) length /= 2.0f;
            st.previous_rms = rms;
            st.previous_rc = rc;
            scan.run(start, span, 0.0f, length, false, rc, rc, rms);
        }
        st.carried = span - scan.used;
        pitch = scan.pitch;
    }
    st.previous_voicing = second_half;
    st.previous_pitch = pitch;
    st.previous_rms = rms;
    st.previous_rc = rc;

    for (int32_t i = 0; i < kFrameSamples; ++i) out[i] = sample_from_float(st.buffer[i] * 8.0f);
    std::copy(st.buffer.begin() + kFrameSamples, st.buffer.begin() + st.fill, st.buffer.begin());
    st.fill -= kFrameSamples;
}

}  // namespace sona::lpc10
