// LPC 4800 bit/s encoder: 160 samples -> 12 bytes (pitch, gain, k1..k10).
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>

#include "codecs/common/lpc_steps.hpp"
#include "sona_codecs.h"

namespace {

constexpr int kFrame = 160;
constexpr int kKeep = 80;  // samples of the previous call analysed again
constexpr int kBuffer = kKeep + kFrame;
constexpr int kDecimate = 5;
constexpr int kPoints = kBuffer / kDecimate;  // 48 decimated points
constexpr int kMinLag = 5;
constexpr int kMaxLag = 32;
constexpr int kPitchLags = kMaxLag + 2;  // lag 33 too, so that a peak at 32 has both neighbours
constexpr int kLags = sona::lpc::kOrder + 1;

using sona::lpc::kAutocorrelationPad;

// Pitch low-pass: a first-order section 0.159572959 / (1 - 0.840427041 z^-1)
// feeding a second-order section 0.177676439 z^-1 / (1 - 1.66275060 z^-1 +
// 0.840427041 z^-2), both of unit gain at 0 Hz.
constexpr std::array<float, 5> lp_coef = {-0.840427041f, 0.159572959f, -1.66275060f, 0.840427041f,
                                          0.177676439f};

}  // namespace

struct LpcEncoderState {
    std::array<float, kBuffer> signal;
    std::array<float, kBuffer> pitch_signal;
    std::array<float, kBuffer> window;
    std::array<float, kBuffer + kAutocorrelationPad<kLags, float>> windowed;  // zeros past kBuffer
    float lp_v;
    std::array<float, 2> lp_out;  // y[n-1], y[n-2]
    int32_t voicing_history;      // bit 0: previous frame voiced, bit 1: the one before
};

namespace {

void filter_input(const int16_t *samples, LpcEncoderState &st) {
    float v = st.lp_v;
    float y1 = st.lp_out[0];
    float y2 = st.lp_out[1];
    for (int n = 0; n < kFrame; ++n) {
        const float x = static_cast<float>(samples[n]) * 2.99072271e-05f;  // 0.98 / 32768
        st.signal[kKeep + n] = x;
        const float y = lp_coef[4] * v - lp_coef[2] * y1 - lp_coef[3] * y2;
        v = lp_coef[1] * x - lp_coef[0] * v;
        y2 = y1;
        y1 = y;
        st.pitch_signal[kKeep + n] = y;
    }
    st.lp_v = v;
    st.lp_out = {y1, y2};
}

// The decimated pitch signal whitened by a 4th-order inverse lattice; the
// float residual is held in doubles for its double-precision autocorrelation.
using Residual = std::array<double, kPoints + kAutocorrelationPad<kPitchLags, double>>;
Residual pitch_residual(const LpcEncoderState &st) {
    std::array<float, kPoints + kAutocorrelationPad<5, float>> d{};
    for (int j = 0; j < kPoints; ++j) {
        float s = 0.0f;
        for (int i = 0; i < kDecimate; ++i) s += st.pitch_signal[kDecimate * j + i];
        d[j] = s;
    }
    const auto c = sona::lpc::autocorrelation<5, float>(d, kPoints);
    std::array<float, 4> q;
    sona::lpc::durbin(c, q, sona::lpc::kEpsilon);

    Residual res{};
    std::array<float, 4> back{};  // B(m)[n-1] for m = 0..3
    for (int n = 0; n < kPoints; ++n) {
        float f = d[n];
        float b = d[n];
        for (int m = 0; m < 4; ++m) {
            const float f_next = f + q[m] * back[m];
            const float b_next = back[m] + q[m] * f;
            back[m] = b;
            f = f_next;
            b = b_next;
        }
        res[n] = f;
    }
    return res;
}

// Pitch code (0 = unvoiced) of the current buffer; updates the voicing history.
uint8_t pitch_code(LpcEncoderState &st) {
    const auto R = sona::lpc::autocorrelation<kPitchLags, double>(pitch_residual(st), kPoints);

    int pos = 0;
    float best = 0.0f;
    if (R[kMinLag] > 0.0f) {
        pos = kMinLag;
        best = R[kMinLag];
    }
    for (int t = kMinLag + 1; t <= kMaxLag; ++t) {
        if (R[t] > best) {
            pos = t;
            best = R[t];
        }
    }

    bool voiced = false;
    float x = 0.0f;
    if (pos > 0) {
        // Vertex of the parabola through the peak and its neighbours; when it
        // does not open downwards the peak itself stands.
        const float a = R[pos - 1];
        const float b = best;
        const float c = R[pos + 1];
        const auto p = static_cast<float>(pos);
        const float A2 = 0.5f * a + 0.5f * c - b;
        float V = best;
        x = p;
        if (A2 < 0.0f) {
            const float A1 =
                (1.0f - 2.0f * p) * 0.5f * c - (2.0f * p + 1.0f) * 0.5f * a + 2.0f * b * p;
            x = -A1 / (2.0f * A2);
            V = (A2 * x + A1) * x + (p + 1.0f) * p * 0.5f * a + (p - 1.0f) * p * 0.5f * c +
                (1.0f - p * p) * b;
        }
        const float ratio = V / R[0];
        voiced = ratio >= 0.4 || (st.voicing_history == 3 && ratio >= 0.3);
    }

    const float per = static_cast<float>(kDecimate) * x;
    const int32_t previous = st.voicing_history & 1;
    if (voiced && per > 0.0f) {
        st.voicing_history = 2 * previous + 1;
        return static_cast<uint8_t>(sona::truncate(2.0f * per, 0, 255));
    }
    st.voicing_history = 2 * previous;
    return 0;
}

}  // namespace

extern "C" {

LpcEncoderState *create_lpc_encoder_state(void) { return new (std::nothrow) LpcEncoderState; }

void init_lpc_encoder_state(LpcEncoderState *st) {
    st->signal.fill(0.0f);
    st->pitch_signal.fill(0.0f);
    sona::lpc::fill_window(st->window);
    st->windowed.fill(0.0f);
    st->lp_v = 0.0f;
    st->lp_out = {0.0f, 0.0f};
    st->voicing_history = 0;
}

int32_t lpc_encode(const int16_t *samples, uint8_t *frame, LpcEncoderState *st) {
    filter_input(samples, *st);
    frame[0] = pitch_code(*st);

    for (int i = 0; i < kBuffer; ++i) st->windowed[i] = st->window[i] * st->signal[i];
    const auto r = sona::lpc::autocorrelation<kLags, float>(st->windowed, kBuffer);
    std::array<float, sona::lpc::kOrder> k;
    const float e = sona::lpc::durbin(r, k, sona::lpc::kEpsilon);
    const float gain = e < sona::lpc::kEpsilon ? 0.0f : std::sqrt(e);

    frame[1] = static_cast<uint8_t>(sona::truncate(256.0f * gain, 0, 255));
    for (int m = 0; m < sona::lpc::kOrder; ++m) {
        const float v = 127.0f * std::clamp(k[m], -0.9999f, 0.9999f);  // NaN stays NaN -> 0
        frame[2 + m] = static_cast<uint8_t>(static_cast<int8_t>(sona::truncate(v, -126, 126)));
    }

    std::copy(st->signal.begin() + kFrame, st->signal.end(), st->signal.begin());
    std::copy(st->pitch_signal.begin() + kFrame, st->pitch_signal.end(), st->pitch_signal.begin());
    return 12;
}

void destroy_lpc_encoder_state(LpcEncoderState *st) { delete st; }

}  // extern "C"
