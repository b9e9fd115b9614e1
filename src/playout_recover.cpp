/*
 * Passes the payload behind the next packet's header to the decoder's recovery, asking for at most
 * kMaxPacketSamples samples; without a payload it returns 0.
 */
#include "playout_recover.hpp"

#include <algorithm>

#include "playout_packet.hpp"

namespace sona::playout {

int32_t recover_lost(SonaDecState &dec, const decoder::Checked &next, const uint8_t *bytes,
                     int16_t *out, int32_t count) {
    const packet::View &v = next.view;
    if (v.payload <= 0) return 0;
    return decoder::recover(dec, v.codec, bytes + v.framing.header, v.payload, out,
                            std::min(count, kMaxPacketSamples));
}

}  // namespace sona::playout
