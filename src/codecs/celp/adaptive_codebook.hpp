// Adaptive codebook (long-term predictor) of the CELP codec: the delay and
// gain search of the encoder, the pitch-gain quantiser, and the synthesis of
// the pitch contribution with its memory update, shared by both sides.
#pragma once

#include <span>

#include "codecs/celp/tables.hpp"

namespace sona::celp {

constexpr int kNoPitchGainIndex = 6;  // pitch2max5[6] = 0.0

struct PitchChoice {
    int delay_index;   // into pdelay
    int window_start;  // first index of the searched window
    int gain_index;    // into pitch2max5
    float delay;       // pdelay[delay_index]
    float gain;        // pitch2max5[gain_index]
};

// The pitch2max5 level nearest to gain (the lower index on a tie), and its index.
float quantise_pitch_gain(float gain, int &index);
inline float pitch_gain_level(int index) { return pitch2max5[index]; }

// Adds the pitch contribution (the memory delayed by the whole part of
// delay, repeated when the delay is shorter than the block, times gain) to
// excitation, and appends the total excitation to the memory.
void add_pitch_contribution(std::span<float> excitation, std::span<float> memory, float delay,
                            float gain);

// The choice for the first subframe after initialisation, which has no
// excitation history to search: delay 20, gain 0.
inline constexpr PitchChoice kNoPitch{0, 0, kNoPitchGainIndex, 20.0f,
                                      pitch2max5[kNoPitchGainIndex]};

// Searches the whole-number delays of the window for the delay and gain
// whose filtered, periodically extended candidate best matches target.
// absolute: a subframe that codes an absolute delay index (window 0..255,
// with a check for submultiples of the best delay); otherwise the 32
// indices around prev_delay_index. h is the impulse response of the weighted
// synthesis filter; fast scores on the even-indexed samples only.
PitchChoice pitch_search(std::span<const float> target, std::span<const float> h,
                         std::span<const float> acb, bool absolute, int prev_delay_index,
                         bool fast);

}  // namespace sona::celp
