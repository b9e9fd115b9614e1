// Lost packets decoded from the in-band redundancy of the packet after them
// (Opus, when its encoder was told to expect loss).
#pragma once

#include <cstdint>

#include "sona.h"

namespace sona::playout {

// Decodes the `count` samples of the packet lost before `next` (a packet
// the buffer holds, as it arrived) from the redundancy `next` carries, into
// `out`; returns the count, or 0 when it carries none or is of another
// codec than the decoder's. `next` is left as it is: it is opened, where
// keyed, in a copy, and the decoder's replay window does not move. A
// recovery counts as a concealment call for the decoder's sequence rule.
int32_t recover_lost(SonaDecState &dec, const uint8_t *next, int32_t length, const SonaKey *key,
                     int16_t *out, int32_t count);

}  // namespace sona::playout
