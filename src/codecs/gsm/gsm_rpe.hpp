// Regular pulse excitation: the encoder's weighting filter, grid selection
// and APCM quantiser, and the inverse quantiser both directions share.
#pragma once

#include <cstdint>

#include "codecs/gsm/gsm_frame.hpp"

namespace sona::gsm {

struct ExpMant {
    int exp;   // -4..6
    int mant;  // 0..7
};

// Exponent and mantissa of a block amplitude code xmaxc (0..63).
ExpMant exp_mant(int32_t xmaxc);

// The reconstructed pulses xMp[0..12] of xmaxc and xMc[0..12] (each 0..7).
void apcm_inverse(int32_t xmaxc, const int32_t *xMc, int32_t *xMp);

// The excitation of one subframe: zero except ep[Mc + 3i] = xMp[i].
void rpe_grid_positioning(int32_t Mc, const int32_t *xMp, int32_t *ep);

// The weighting filter: x[0..39] from the long-term residual e[0..39].
void weighting_filter(const int32_t *e, int32_t *x);

// APCM quantisation of the 13 grid samples xM into xmaxc and xMc of out.
void apcm_quantize(const int32_t *xM, Subframe &out);

// Codes the long-term residual e[0..39] into Mc, xmaxc and xMc of out and
// returns the excitation the decoder will rebuild from them in ep[0..39].
void rpe_encode(const int32_t *e, Subframe &out, int32_t *ep);

}  // namespace sona::gsm
