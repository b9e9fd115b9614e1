// Lost packets decoded from the in-band redundancy of the packet after them
// (Opus, when its encoder was told to expect loss).
#pragma once

#include <cstdint>

#include "decoder_stages.hpp"
#include "sona.h"

namespace sona::playout {

// Decodes the `count` samples of the packet lost before `next` (a packet
// the buffer holds, opened) from the redundancy it carries, into `out`;
// returns the count, or 0 when it carries none or is of another codec than
// the decoder's. The recovery counts as a concealment call for the
// decoder's sequence rule.
int32_t recover_lost(SonaDecState &dec, const decoder::Checked &next, const uint8_t *bytes,
                     int16_t *out, int32_t count);

}  // namespace sona::playout
