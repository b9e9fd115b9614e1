// OpenLPC encoder: one frame of 320 or 250 samples -> 7 bytes.
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <span>

#include "codecs/lpc/lpc_core.hpp"
#include "codecs/openlpc/openlpc_format.hpp"
#include "sona_codecs.h"

using sona::openlpc::kMaxBuffer;

struct OpenlpcEncoderState {
    std::array<float, kMaxBuffer> lpc_history;    // high-passed, pre-emphasised
    std::array<float, kMaxBuffer> pitch_history;  // high-passed, low-passed
    std::array<float, kMaxBuffer> window;
    int32_t frame_len;
    int32_t buffer_len;
    std::array<float, 3> hp_x;  // high-pass inputs, oldest first
    std::array<float, 3> hp_y;  // high-pass outputs, oldest first
    float emph1_x, emph1_y;     // first pre-emphasis section: last input, last output
    std::array<float, 2> lp_y;  // low-pass outputs y[n-1], y[n-2]
    float emph2_x, emph2_y;     // second pre-emphasis section
    std::array<double, kMaxBuffer> windowed;  // float products, held in doubles for the autocorrelation
};

namespace {

constexpr int kDecimate = 5;
constexpr int kMaxPoints = sona::openlpc::kMaxFrame / kDecimate;
constexpr int kMaxLag = 40;

// One section of the pre-emphasis 0.7222 (1 - 0.9615 z^-1) / (1 - 0.6944 z^-1)
// with input gain 1.584.
float emphasise(float v, float &x_prev, float &out_prev) {
    const float x = 1.58399999f * v;
    const auto out = static_cast<float>(0.7222222178530546 * x - 0.6944444398453207 * x_prev +
                                        0.6944444398453207 * out_prev);
    x_prev = x;
    out_prev = out;
    return out;
}

void filter_input(const int16_t *samples, OpenlpcEncoderState &st) {
    const int offset = st.buffer_len - st.frame_len;
    auto [x0, x1, x2] = st.hp_x;
    auto [y0, y1, y2] = st.hp_y;
    auto [low1, low2] = st.lp_y;
    float e1x = st.emph1_x, e1y = st.emph1_y, e2x = st.emph2_x, e2y = st.emph2_y;
    for (int n = 0; n < st.frame_len; ++n) {
        x0 = x1;
        x1 = x2;
        x2 = static_cast<float>(samples[n]) * 2.88689662e-05f;  // 1 / (32768 * 1.0571)
        y0 = y1;
        y1 = y2;
        y2 = (x0 + x2) - 2.0f * x1 + -0.894874275f * y0 + 1.88903904f * y1;
        const float low = 0.0469965786f * y2 + 1.66961861f * low1 + -0.71661526f * low2;
        low2 = low1;
        low1 = low;
        st.pitch_history[offset + n] = low;
        st.lpc_history[offset + n] = emphasise(emphasise(y2, e1x, e1y), e2x, e2y);
    }
    st.hp_x = {x0, x1, x2};
    st.hp_y = {y0, y1, y2};
    st.lp_y = {low1, low2};
    st.emph1_x = e1x;
    st.emph1_y = e1y;
    st.emph2_x = e2x;
    st.emph2_y = e2y;
}

// Pitch period in samples of one frame-long stretch of the pitch signal, or 0.
float calc_pitch(std::span<const float> w) {
    std::array<double, kMaxPoints> d;
    const size_t points = w.size() / kDecimate;
    for (size_t j = 0; j < points; ++j) d[j] = w[kDecimate * j];
    // Lag 41 is the right neighbour of the last lag searched.
    const auto c = sona::lpc::autocorrelation<kMaxLag + 2, double>(std::span(d.data(), points));

    int pos = 0;
    float best = 0.0f;
    for (int t = 6; t <= kMaxLag; ++t) {
        const float s = (c[t - 1] + c[t + 1]) + c[t];
        if (s > best && c[t] > c[t - 1] && c[t] > c[t + 1]) {
            best = s;
            pos = t;
        }
    }
    if (pos == 0) return 0.0f;

    const float p = (static_cast<float>(pos - 1) * c[pos - 1] + static_cast<float>(pos) * c[pos] +
                     static_cast<float>(pos + 1) * c[pos + 1]) /
                    (c[pos - 1] + c[pos] + c[pos + 1]);
    if (!(p > 5.0f && p < 41.0f)) return 0.0f;
    const float ratio = c[0] != 0.0f ? c[pos] / c[0] : 0.0f;
    const float threshold = c[0] > 0.002 ? 0.25f : 0.6f;
    return ratio > threshold ? static_cast<float>(kDecimate) * p : 0.0f;
}

// Code of reflection coefficient m (0-based) in a field of `bits` bits.
uint32_t coefficient_code(float k, int m, int bits) {
    float v = std::clamp(k, -1.0f, 1.0f);
    if (v != v) v = 0.0f;
    if (m < 2) v = static_cast<float>(std::asin(static_cast<double>(v)) * sona::openlpc::kTwoOverPi);
    const int shift = 8 - bits;
    const auto q = static_cast<float>(1 << shift);
    const float scaled = 127.0f * v;
    const float t = scaled + (scaled >= 0.0f ? 0.4f : 0.6f) * q;
    const int32_t code = std::min(sona::round_even(t) >> shift, (1 << (bits - 1)) - 1);
    return static_cast<uint32_t>(code) & ((1u << bits) - 1);
}

}  // namespace

extern "C" {

OpenlpcEncoderState *create_openlpc_encoder_state(void) {
    return new (std::nothrow) OpenlpcEncoderState;
}

void init_openlpc_encoder_state(OpenlpcEncoderState *st, int32_t frame_len) {
    st->frame_len = sona::openlpc::frame_length(frame_len);
    st->buffer_len = sona::openlpc::buffer_length(st->frame_len);
    sona::lpc::fill_window(std::span(st->window.data(), st->buffer_len));
    std::fill_n(st->lpc_history.begin(), st->buffer_len, 0.0f);
    std::fill_n(st->pitch_history.begin(), st->buffer_len, 0.0f);
    st->hp_x = {};
    st->hp_y = {};
    st->lp_y = {};
    st->emph1_x = st->emph1_y = st->emph2_x = st->emph2_y = 0.0f;
}

int32_t openlpc_encode(const int16_t *samples, uint8_t *frame, OpenlpcEncoderState *st) {
    const int F = st->frame_len;
    const int B = st->buffer_len;
    const int O = B - F;
    filter_input(samples, *st);

    for (int i = 0; i < B; ++i) st->windowed[i] = st->window[i] * st->lpc_history[i];
    const auto r = sona::lpc::autocorrelation<sona::lpc::kOrder + 1, double>(
        std::span(st->windowed.data(), B));
    std::array<float, sona::lpc::kOrder> k;
    const float e = std::max(sona::lpc::durbin(r, k, 0.0f), 0.0f);

    const int32_t g = sona::truncate(256.0f * std::log(1.0f + 0.1718f * std::sqrt(e)), 0, 255);
    const int32_t gain_code = std::min((g + 2) >> 2, 63);

    const float per1 = calc_pitch(std::span<const float>(st->pitch_history.data(), F));
    const float per2 = calc_pitch(std::span<const float>(st->pitch_history.data() + O, F));
    float per = per2;
    if (per1 > 0.0f) per = per2 > 0.0f ? (per1 + per2) * 0.5f : per1;
    const int32_t pitch =
        per == 0.0f ? 0
                    : sona::truncate(256.0f * std::log(per * 0.04f) / sona::openlpc::logmaxminper, 0, 255);

    frame[0] = static_cast<uint8_t>(pitch);
    frame[1] = static_cast<uint8_t>(4 * gain_code + (per1 > 0.0f ? 1 : 0) + (per2 > 0.0f ? 2 : 0));
    uint64_t block = 0;
    for (int m = 0; m < sona::lpc::kOrder; ++m) {
        const int bits = sona::openlpc::parambits[m];
        block = (block << bits) | coefficient_code(k[m], m, bits);
    }
    for (int i = 0; i < 5; ++i) frame[2 + i] = static_cast<uint8_t>(block >> (8 * i));

    std::copy(st->lpc_history.begin() + F, st->lpc_history.begin() + B, st->lpc_history.begin());
    std::copy(st->pitch_history.begin() + F, st->pitch_history.begin() + B, st->pitch_history.begin());
    return sona::openlpc::sizeofparm;
}

void destroy_openlpc_encoder_state(OpenlpcEncoderState *st) {
    delete st;
}

}  // extern "C"
