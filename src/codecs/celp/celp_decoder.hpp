// The CELP decoder's state and its subframe synthesis, shared by decoding
// and loss concealment.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/celp/filters.hpp"
#include "codecs/celp/postfilter.hpp"
#include "codecs/celp/spectral.hpp"
#include "codecs/celp/tables.hpp"
#include "sona_codecs.h"

struct CelpDecoderState {
    int32_t acb_length;                                    // subframe length + 149
    int32_t frame_length;                                  // samples per frame
    sona::celp::Lsps lsp_old;                              // previous frame's LSPs
    std::array<float, sona::celp::kMaxAcb> acb;            // adaptive-codebook memory, oldest first
    sona::celp::FilterMemory<sona::celp::kOrder> syn_mem;  // synthesis filter 1/A(z)
    sona::celp::PostfilterMemory pf;

    // The last subframe's codes, which concealment carries on.
    int32_t last_delay;       // index into pdelay
    int32_t last_pitch_gain;  // index into pitch2max5
    int32_t last_cb_gain;     // index into gainlog5
    uint32_t conceal_seed;    // picks the codewords of concealed subframes
};

namespace sona::celp {

// One subframe from its excitation (codeword `code` times cb_gain plus the
// adaptive codebook at delay times pitch_gain) through the synthesis filter
// pc and the postfilter, into frame_length / 4 samples.
void synthesise_subframe(CelpDecoderState &st, const Predictor &pc, int code, float cb_gain,
                         float delay, float pitch_gain, int16_t *samples);

// Loss concealment: a frame from the last LSPs and the last subframe's delay
// and gains, with fresh codewords, the adaptive codebook carrying on; and the
// scaling of the decoder's memories by a level in 0..1.
int32_t conceal(CelpDecoderState &st, int16_t *samples);
void fade(CelpDecoderState &st, float level);

}  // namespace sona::celp
