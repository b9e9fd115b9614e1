// The LPC-10 encoder's state and the stages of its analysis.
//
// Every buffer is indexed by a position on a sliding time axis: the 180
// new samples of a call land at positions 541..720, and each call first
// moves everything back by 180. Three frames are in flight: slot 3 is the
// frame analysed in this call, slot 1 the one whose parameters are emitted
// (slot 0, for voicing only, the one emitted by the previous call).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "codecs/lpc10/lpc10_frame.hpp"
#include "codecs/lpc10/lpc10_tables.hpp"

namespace sona::lpc10 {

// Floats at positions First..Last.
template <int32_t First, int32_t Last>
struct PositionBuffer {
    std::array<float, Last - First + 1> v;
    float &operator()(int32_t p) { return v[static_cast<size_t>(p - First)]; }
    const float &operator()(int32_t p) const { return v[static_cast<size_t>(p - First)]; }
    // Positions First+180..Last move to First..Last-180.
    void age() { std::copy(v.begin() + kFrameSamples, v.end(), v.begin()); }
};

struct Window {
    int32_t start;
    int32_t end;
};

// Slot indices 1..3 (0 for voicing) address the arrays below directly.
using SlotVoicing = std::array<std::array<int32_t, 2>, 4>;

// What the pitch search hands to voicing and tracking.
struct PitchSearch {
    std::array<float, kLags> amdf;  // by tau index - 1
    int32_t min_index;              // 1-based
    int32_t max_index;              // 1-based
    int32_t lag;                    // best lag, 20..156
};

struct PitchTrack {
    int32_t emitted_index;  // pitch index of slot 1
    int32_t lag;            // lag of the current best index, for window placement
};

}  // namespace sona::lpc10

struct Lpc10EncoderState {
    using Window = sona::lpc10::Window;

    // Filters and signal buffers.
    std::array<float, 4> high_pass;  // section 1 last, previous; section 2 last, previous
    sona::lpc10::PositionBuffer<181, 720> speech;
    sona::lpc10::PositionBuffer<181, 720> pre;
    sona::lpc10::PositionBuffer<25, 720> low;
    sona::lpc10::PositionBuffer<229, 540> inv;
    float dc_bias;
    float pre_memory;

    // Onset detection.
    std::array<int32_t, 10> onsets;
    int32_t onset_count;
    float onset_num;
    float onset_den;
    float onset_coef;
    std::array<float, 16> onset_ring;
    float onset_sum;
    int32_t ring_read;   // 1-based
    int32_t ring_write;  // 1-based
    int32_t last_onset;
    int32_t onset_hysteresis;

    // Per-slot results.
    std::array<int32_t, 4> onset_bound;  // 0 none, 1 starts at onset, 2 ends before, 3 between
    std::array<Window, 4> voicing_window;
    std::array<Window, 4> analysis_window;
    sona::lpc10::SlotVoicing voice;
    std::array<float, 4> rms;
    std::array<std::array<float, sona::lpc10::kOrder>, 4> rc;

    // Voicing decision.
    float dither;
    float snr;
    float max_min;
    std::array<std::array<float, 2>, 4> discriminant;
    int32_t voiced_low;
    int32_t unvoiced_low;
    int32_t voiced_full;
    int32_t unvoiced_full;
    int32_t previous_full;
    int32_t scaled_unvoiced_full;
    int32_t previous_low;
    int32_t scaled_unvoiced_low;

    // Pitch tracker.
    std::array<float, sona::lpc10::kLags> cost;
    std::array<std::array<int32_t, sona::lpc10::kLags>, 2> pointer;
    int32_t column;
    float confidence;
};

namespace sona::lpc10 {

using EncoderState = Lpc10EncoderState;

// Filters (lpc10_filters.cpp). x holds the 180 new samples scaled to +-1.
void high_pass(EncoderState &st, std::span<float, kFrameSamples> x);
void store_speech(EncoderState &st, std::span<const float, kFrameSamples> x);
void low_pass(EncoderState &st);
float inverse_filter(EncoderState &st);  // returns the coefficient a2

// Onsets and window placement (lpc10_windows.cpp).
void detect_onsets(EncoderState &st);
void place_voicing_window(EncoderState &st);
// Places the slot-3 analysis window and returns the window the RMS is taken over.
Window place_analysis_window(EncoderState &st, int32_t lag);

// Energy and reflection coefficients of slot 3 (lpc10_lpc.cpp).
void analyse_spectrum(EncoderState &st, Window energy);

// Pitch search and tracking (lpc10_pitch.cpp).
PitchSearch search_pitch(const EncoderState &st);
PitchTrack track_pitch(EncoderState &st, const PitchSearch &search);

// Voicing of both halves of slot 3 and smoothing of slots 1, 2 (lpc10_voicing.cpp).
void decide_voicing(EncoderState &st, const PitchSearch &search, float a2);

// One whole analysis step (lpc10_encoder.cpp).
AnalysedFrame analyse(EncoderState &st, std::span<float, kFrameSamples> x);

}  // namespace sona::lpc10
