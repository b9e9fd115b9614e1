// The LPC 4800 bit/s decoder's state and its frame synthesis, shared by
// decoding and loss concealment.
#pragma once

#include <cstdint>

#include "codecs/common/lpc_steps.hpp"
#include "sona_codecs.h"

struct LpcDecoderState {
    float old_period;  // samples; 0 = unvoiced
    float old_gain;
    sona::lpc::Coefs old_k;
    sona::lpc::Lattice lattice;
    int32_t pitch_counter;  // samples left until the next impulse
    // The noise generator, a 16-bit shift register: seeded when the state
    // is made, carried on across initialisations.
    uint32_t noise = 2385;
};

namespace sona::lpc {

constexpr int kFrame = 160;

// Synthesises one frame with the previous frame's parameters (period and
// gain gliding towards per and gain, the previous coefficients), then makes
// per and gain the previous ones.
void synthesise_frame(LpcDecoderState &st, float per, float gain, int16_t *samples);

// Loss concealment: a frame from the last frame's parameters, which stay in
// place; and the scaling of the decoder's memories by a level in 0..1.
int32_t conceal(LpcDecoderState &st, int16_t *samples);
void fade(LpcDecoderState &st, float level);

}  // namespace sona::lpc
