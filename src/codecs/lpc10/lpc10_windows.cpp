// Onset detection and the placement of the voicing and analysis windows.
// An onset is a sudden change in the first-order prediction coefficient
// of the pre-emphasised speech; windows avoid straddling one.
#include <cmath>

#include "codecs/lpc10/lpc10_encoder.hpp"
#include "numeric.hpp"

namespace sona::lpc10 {
namespace {

constexpr int32_t kMinWindow = 90;
constexpr int32_t kMaxWindow = 156;
constexpr int32_t kLowestPosition = 181;
constexpr int32_t kHighestPosition = 540;

}  // namespace

void detect_onsets(EncoderState &st) {
    if (st.onset_hysteresis) st.last_onset -= kFrameSamples;
    float num = st.onset_num, den = st.onset_den, coef = st.onset_coef, sum = st.onset_sum;
    int32_t r = st.ring_read - 1, w = st.ring_write - 1;  // 0-based here
    auto &ring = st.onset_ring;
    float x1 = st.pre(540);
    for (int32_t p = 541; p <= 720; ++p) {
        const float x = st.pre(p);
        num = (63.0f * num + x * x1) / 64.0f;
        den = (63.0f * den + x1 * x1) / 64.0f;
        if (den != 0.0f) {
            if (std::fabs(num) > den)
                coef = num > 0.0f ? 1.0f : -1.0f;
            else
                coef = num / den;
        }
        // The ring holds each coefficient and, eight places on, the running
        // sum of the last eight, so `old` is the sum of eight samples ago.
        const float old = ring[r];
        sum = sum - ring[w] + coef;
        ring[w] = sum;
        ring[r] = coef;
        r = (r + 1) & 15;
        w = (w + 1) & 15;
        x1 = x;

        if (std::fabs(sum - old) > 1.7f) {
            if (!st.onset_hysteresis) {
                if (st.onset_count < 10) st.onsets[st.onset_count++] = p - 9;
                st.onset_hysteresis = 1;
            }
            st.last_onset = p;
        } else if (st.onset_hysteresis && p - st.last_onset >= 10) {
            st.onset_hysteresis = 0;
        }
    }
    st.onset_num = num;
    st.onset_den = den;
    st.onset_coef = coef;
    st.onset_sum = sum;
    st.ring_read = r + 1;
    st.ring_write = w + 1;
}

void place_voicing_window(EncoderState &st) {
    const int32_t previous_end = st.voicing_window[2].end;
    const int32_t lr = std::max(previous_end + 1, kLowestPosition);
    Window &win = st.voicing_window[3];
    int32_t &bound = st.onset_bound[3];

    int32_t count = 0;  // onsets inside the analysed span
    while (count < st.onset_count && st.onsets[count] <= kHighestPosition) ++count;
    if (count == 0 || st.onsets[count - 1] < lr) {
        win.start = std::max(previous_end + 1, 307);
        win.end = win.start + kMaxWindow - 1;
        bound = 0;
        return;
    }

    int32_t first = 0;
    while (st.onsets[first] < lr) ++first;
    const int32_t q = st.onsets[first];
    bool room = false;  // a later onset far enough on to close a whole window
    for (int32_t i = first + 1; i < count; ++i)
        if (st.onsets[i] - q >= kMinWindow) room = true;
    if (!room && q > std::max(360, lr + kMinWindow - 1)) {
        win.end = q - 1;
        win.start = std::max(lr, win.end - kMaxWindow + 1);
        bound = 2;
        return;
    }

    win.start = q;
    for (int32_t i = first + 1; i < count; ++i) {
        const int32_t gap = st.onsets[i] - q;
        if (gap > kMaxWindow) break;
        if (gap >= kMinWindow) {
            win.end = st.onsets[i] - 1;
            bound = 3;
            return;
        }
    }
    win.end = std::min(q + kMaxWindow - 1, kHighestPosition);
    bound = 1;
}

Window place_analysis_window(EncoderState &st, int32_t lag) {
    const Window voicing = st.voicing_window[3];
    const int32_t bound = st.onset_bound[3];
    const bool voiced = st.voice[3][0] || st.voice[3][1];
    Window &win = st.analysis_window[3];

    const bool synchronous = voiced && bound == 0;
    if (synchronous) {
        // Keep the window a whole number of periods on from the previous one.
        const int32_t previous = st.analysis_window[2].start;
        const int32_t i0 = ((kFrameSamples + lag - previous) / lag) * lag + previous;
        const int32_t centre = (voicing.start + voicing.end - (kMaxWindow - 1)) / 2;
        const int32_t n = round_even(static_cast<float>(centre - i0) / static_cast<float>(lag));
        win.start = i0 + n * lag;
        win.end = win.start + kMaxWindow - 1;
        while (win.end > kHighestPosition) {
            win.start -= lag;
            win.end -= lag;
        }
        while (win.start < kLowestPosition) {
            win.start += lag;
            win.end += lag;
        }
    } else {
        win = voicing;
    }

    // The energy window: a whole number of periods of the analysis window.
    const int32_t j = ((win.end - win.start + 1) / lag) * lag;
    if (j == 0 || !voiced) return voicing;
    if (!synchronous && bound == 2) return {win.end - j + 1, win.end};
    return {win.start, win.start + j - 1};
}

}  // namespace sona::lpc10
