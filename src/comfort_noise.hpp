// Comfort noise for silence packets and for the fade at the end of a long
// loss: a 16-bit shift-register generator scaled by the decoder's noise level.
#pragma once

#include <cstdint>

#include "states.hpp"

namespace sona {

// Writes m samples of comfort noise at the decoder's noise level, from the
// decoder's own generator.
void comfort_noise(SonaDecState &dec, int16_t *out, int32_t m);

}  // namespace sona
