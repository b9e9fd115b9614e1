// The OpenLPC decoder's state and its frame synthesis, shared by decoding
// and loss concealment.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/common/lpc_steps.hpp"
#include "sona_codecs.h"

struct OpenlpcDecoderState {
    float old_period;  // period of the last half frame; 0 = unvoiced
    float old_gain;
    sona::lpc::Coefs old_k;
    sona::lpc::Lattice lattice;
    float pulse;            // current value of the pulse ramp
    int32_t pitch_counter;  // samples left until the next pulse
    int32_t frame_len;
    int32_t buffer_len;  // the encoder's analysis length, for amplitude normalisation
    // The unvoiced excitation's generator (a 32-bit linear congruence whose
    // top 31 bits are drawn): seeded when the state is made, carried on
    // across initialisations.
    uint32_t noise = 1;
};

namespace sona::openlpc {

// Synthesises one frame whose halves have these periods (0 = unvoiced),
// this gain and these coefficients, gliding from the previous frame's, and
// makes them the previous ones. Returns the frame length.
int32_t synthesise_frame(OpenlpcDecoderState &st, std::array<float, 2> periods, float gain,
                         const sona::lpc::Coefs &k, int16_t *samples);

// Loss concealment: a frame from the last half frame's period, the last gain
// and coefficients; and the scaling of the decoder's memories by a level in 0..1.
int32_t conceal(OpenlpcDecoderState &st, int16_t *samples);
void fade(OpenlpcDecoderState &st, float level);

}  // namespace sona::openlpc
