// OpenLPC encoder: one frame of 320 or 250 samples -> 7 bytes.
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <span>

#include "codecs/common/lpc_steps.hpp"
#include "codecs/openlpc/openlpc_emphasis.hpp"
#include "codecs/openlpc/openlpc_format.hpp"
#include "sona_codecs.h"

using sona::lpc::kAutocorrelationPad;
using sona::openlpc::emphasise;
using sona::openlpc::kMaxBuffer;

namespace {

constexpr int kDecimate = 5;
constexpr int kMaxPoints = sona::openlpc::kMaxFrame / kDecimate;
constexpr int kMaxLag = 40;
constexpr int kPitchLags = kMaxLag + 2;  // lag 41 is the right neighbour of the last lag searched
constexpr int kLags = sona::lpc::kOrder + 1;

}  // namespace

struct OpenlpcEncoderState {
    std::array<float, kMaxBuffer> lpc_history;    // high-passed, pre-emphasised
    std::array<float, kMaxBuffer> pitch_history;  // high-passed, low-passed
    std::array<float, kMaxBuffer> window;
    int32_t frame_len;
    int32_t buffer_len;
    std::array<float, 2> hp_x;  // last two high-pass inputs, oldest first
    std::array<float, 2> hp_y;  // last two high-pass outputs, oldest first
    float emph1_x, emph1_y;     // first pre-emphasis section: last input, last output
    std::array<float, 2> lp_y;  // last two low-pass outputs, oldest first
    float emph2_x, emph2_y;     // second pre-emphasis section
    // Float products, held in doubles for the autocorrelation; zeros past buffer_len.
    std::array<double, kMaxBuffer + kAutocorrelationPad<kLags, double>> windowed;
};

namespace {

// The input filters. The input scaling and the high-pass zeros
// (x[n-2] + x[n]) - 2 x[n-1] take a pass of their own over the frame, which
// the compiler vectorises lane by lane. The high-pass poles and the low-pass
// then run in series; so do the two pre-emphasis sections, the second one
// sample behind the first, side by side in the two lanes of a vector
// (EmphasisPair).
void filter_input(const int16_t *samples, OpenlpcEncoderState &st) {
    const int F = st.frame_len;
    const int offset = st.buffer_len - F;

    std::array<float, sona::openlpc::kMaxFrame + 2> x;  // from x[-2]
    x[0] = st.hp_x[0];
    x[1] = st.hp_x[1];
    constexpr float kScale = 2.88689662e-05f;  // 1 / (32768 * 1.0571)
    for (int n = 0; n < F; ++n) x[n + 2] = static_cast<float>(samples[n]) * kScale;
    std::array<float, sona::openlpc::kMaxFrame> zeros;
    for (int n = 0; n < F; ++n) zeros[n] = (x[n] + x[n + 2]) - 2.0f * x[n + 1];
    st.hp_x = {x[F], x[F + 1]};

    // The high-pass poles and the low-pass of sample n; the older output of
    // each recursion takes the new one, so the two swap roles every sample.
    const auto high_and_low_pass = [&](int n, float &y_old, float y_recent, float &low_old,
                                       float low_recent) {
        y_old = zeros[n] + -0.894874275f * y_old + 1.88903904f * y_recent;
        low_old = 0.0469965786f * y_old + 1.66961861f * low_recent + -0.71661526f * low_old;
        st.pitch_history[offset + n] = low_old;
        return y_old;
    };
    // Sample n through the first section, sample n - 1 through the second.
    sona::openlpc::EmphasisPair pair;
    const auto emphasise_both = [&](int n, float y) {
        st.lpc_history[offset + n - 1] = pair.step(y);
    };

    float ya = st.hp_y[0], yb = st.hp_y[1];  // y[-2], y[-1]
    float la = st.lp_y[0], lb = st.lp_y[1];  // low[-2], low[-1]
    pair.first = emphasise(high_and_low_pass(0, ya, yb, la, lb), st.emph1_x, st.emph1_y);
    pair.x_prev = sona::f64x2{st.emph1_x, st.emph2_x};
    pair.out_prev = sona::f64x2{st.emph1_y, st.emph2_y};
    // An even sample n writes its outputs into ya and la, an odd one into yb and lb.
    int n = 1;
    for (; n + 1 < F; n += 2) {
        emphasise_both(n, high_and_low_pass(n, yb, ya, lb, la));
        emphasise_both(n + 1, high_and_low_pass(n + 1, ya, yb, la, lb));
    }
    if (n < F) emphasise_both(n, high_and_low_pass(n, yb, ya, lb, la));
    if (F % 2 == 0) {
        st.hp_y = {ya, yb};
        st.lp_y = {la, lb};
    } else {
        st.hp_y = {yb, ya};
        st.lp_y = {lb, la};
    }

    st.emph1_x = static_cast<float>(pair.x_prev[0]);
    st.emph1_y = pair.first;
    st.emph2_x = static_cast<float>(pair.x_prev[1]);
    st.emph2_y = static_cast<float>(pair.out_prev[1]);
    st.lpc_history[offset + F - 1] = emphasise(pair.first, st.emph2_x, st.emph2_y);
}

// Pitch period in samples of one frame-long stretch of the pitch signal, or 0.
float calc_pitch(std::span<const float> w) {
    constexpr size_t kPad = kAutocorrelationPad<kPitchLags, double>;
    std::array<double, kMaxPoints + kPad> d;
    const size_t points = w.size() / kDecimate;
    for (size_t j = 0; j < points; ++j) d[j] = w[kDecimate * j];
    std::fill_n(d.begin() + points, kPad, 0.0);
    const auto c = sona::lpc::autocorrelation<kPitchLags, double>(d, points);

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
    if (m < 2)
        v = static_cast<float>(std::asin(static_cast<double>(v)) * sona::openlpc::kTwoOverPi);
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
    st->windowed.fill(0.0);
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
    const auto r = sona::lpc::autocorrelation<kLags, double>(st->windowed, B);
    std::array<float, sona::lpc::kOrder> k;
    const float e = std::max(sona::lpc::durbin(r, k, 0.0f), 0.0f);

    const int32_t g = sona::truncate(256.0f * std::log(1.0f + 0.1718f * std::sqrt(e)), 0, 255);
    const int32_t gain_code = std::min((g + 2) >> 2, 63);

    const float per1 = calc_pitch(std::span<const float>(st->pitch_history.data(), F));
    const float per2 = calc_pitch(std::span<const float>(st->pitch_history.data() + O, F));
    float per = per2;
    if (per1 > 0.0f) per = per2 > 0.0f ? (per1 + per2) * 0.5f : per1;
    const int32_t pitch =
        per == 0.0f
            ? 0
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
    std::copy(st->pitch_history.begin() + F, st->pitch_history.begin() + B,
              st->pitch_history.begin());
    return sona::openlpc::sizeofparm;
}

void destroy_openlpc_encoder_state(OpenlpcEncoderState *st) { delete st; }

}  // extern "C"
