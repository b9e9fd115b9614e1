// The GSM 06.10 state record, shared by the encoder and the decoder: 321
// signed 32-bit words in a fixed order.
#pragma once

#include <cstdint>

#include "sona_codecs.h"

struct GsmState {
    // Encoder: the previous frame's last 120 reconstructed residual samples
    // at [0..119], the current frame's 160 at [120..279].
    // Decoder: drp[-120..39] at [0..159].
    int32_t dp0[280];
    int32_t z1;           // encoder: last downscaled sample
    int32_t L_z2;         // encoder: last downscaled sample times 32768
    int32_t mp;           // encoder: last sample before pre-emphasis
    int32_t u[8];         // encoder: short-term analysis filter memory
    int32_t LARpp[2][8];  // decoded LARs of the current and the previous frame
    int32_t j;            // the LARpp row the next frame writes
    int32_t ltp_cut;      // non-zero: reduced long-term lag search
    int32_t nrp;          // decoder: last valid lag
    int32_t v[9];         // decoder: short-term synthesis memory (v[8] unused)
    int32_t msr;          // decoder: de-emphasis memory
    int32_t spare;
};

static_assert(sizeof(GsmState) == 321 * sizeof(int32_t));

namespace sona {

namespace gsm {
// Reconstructed residual samples kept from earlier subframes for the
// long-term predictor: its longest lag.
inline constexpr int history = 120;
}  // namespace gsm

// Returns a state to its freshly created condition, in place.
void gsm_reset(GsmState *st);

// Sets a decoder's memories (de-emphasis, synthesis filter, long-term
// history) to what decoding would have left had it produced the last
// samples of `played` (count of them, the last one last) with the last
// frame's LARs: the decoder carries on from a stand-in played after a loss.
// Needs the last 129 samples; fewer leave the state as it is.
void gsm_follow(GsmState *st, const int16_t *played, int32_t count);

// gsm_follow for the first packet after a loss, with the long-term history
// at half weight.
void gsm_resume_after_loss(GsmState *st, const int16_t *played, int32_t count);

}  // namespace sona
