// The LPC-10 decoder's state and its synthesiser. Each frame is cut into
// pitch epochs interpolated from the previous frame; epochs do not line
// up with frames, so output passes through a buffer one frame behind.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/lpc10/lpc10_frame.hpp"
#include "codecs/lpc10/lpc10_tables.hpp"

namespace sona::lpc10 {

inline constexpr int32_t kMaxEpoch = 156;
inline constexpr int32_t kHistory = 10;

}  // namespace sona::lpc10

// The unvoiced excitation's generator: a lagged Fibonacci sum of 16-bit
// values. Each decoder state has its own, seeded when the state is made
// and carried on across initialisations.
struct Lpc10Noise {
    std::array<int16_t, 5> y = {-21161, -8478, 30892, -10216, 16950};
    int32_t k = 4;
    int32_t j = 1;

    int32_t next() {
        const auto r = static_cast<int16_t>(y[k] + y[j]);
        y[k] = r;
        k = k == 0 ? 4 : k - 1;
        j = j == 0 ? 4 : j - 1;
        return r;
    }
};

struct Lpc10DecoderState {
    int32_t held_pitch;

    std::array<float, 2 * sona::lpc10::kFrameSamples> buffer;  // synthesised, not yet output
    int32_t fill;

    // The previous frame, for interpolation.
    int32_t previous_voicing;
    int32_t previous_pitch;
    float previous_rms;
    std::array<float, sona::lpc10::kOrder> previous_rc;
    int32_t carried;  // samples of the previous frame not yet covered by an epoch
    int32_t first_frame;

    // Epoch synthesis memories.
    int32_t previous_epoch_length;
    std::array<float, sona::lpc10::kHistory + sona::lpc10::kMaxEpoch> excitation;
    std::array<float, sona::lpc10::kHistory + sona::lpc10::kMaxEpoch> filtered;
    std::array<float, 2> pulse_memory;  // p(n-1), p(n) of the last voiced epoch
    std::array<float, 2> noise_memory;  // z(n-1), z(n)
    Lpc10Noise noise;
    float previous_epoch_rms;
    std::array<float, 2> deemphasis_in;   // o(i-2), o(i-1)
    std::array<float, 3> deemphasis_out;  // y(i-3), y(i-2), y(i-1)
};

namespace sona::lpc10 {

using DecoderState = Lpc10DecoderState;
using Noise = Lpc10Noise;

// Synthesises one frame and writes its 180 output samples.
void synthesise(DecoderState &st, const DecodedFrame &frame, int16_t *out);

// Loss concealment: a frame from the last frame's parameters; and the
// scaling of the decoder's memories by a level in 0..1.
int32_t conceal(DecoderState &st, int16_t *samples);
void fade(DecoderState &st, float level);

}  // namespace sona::lpc10
