// Short-term (LPC) parameters shared by the encoder and the decoder: LAR
// decoding, interpolation over the frame and conversion to reflection
// coefficients.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/gsm/gsm_state.hpp"

namespace sona::gsm {

// The frame is filtered in four stretches; the first three interpolate
// between the previous and the current frame's LARs.
inline constexpr std::array<int, 5> stretch_start = {0, 13, 27, 40, 160};

struct LarRows {
    const int32_t *prev;
    const int32_t *cur;
};

// Decodes LARc into the state's current LARpp row, toggles j and returns
// the current and the previous rows.
LarRows decode_lars(GsmState &st, const std::array<int32_t, 8> &LARc);

// The reflection coefficients rp[0..7] of one stretch (0..3).
void stretch_rp(LarRows rows, int stretch, int32_t rp[8]);

}  // namespace sona::gsm
