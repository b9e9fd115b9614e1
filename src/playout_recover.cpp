#include "playout_recover.hpp"

#include <algorithm>
#include <array>

#include "codec_descriptor.hpp"
#include "playout_packet.hpp"
#include "states.hpp"

namespace sona::playout {

int32_t recover_lost(SonaDecState &dec, const uint8_t *next, int32_t length, const SonaKey *key,
                     int16_t *out, int32_t count) {
    const CodecDescriptor *ops = dec.descriptor;
    if (!ops || !ops->recover || !dec.codec_state) return 0;
    packet::View v;
    PacketCopy copy;
    if (!authentic(next, length, key, dec, v, &copy) || v.codec != dec.codec || v.payload <= 0)
        return 0;
    const int32_t n = ops->recover(dec.codec_state, copy.data() + v.framing.header, v.payload, out,
                                   std::min(count, kMaxPacketSamples));
    if (n > 0) dec.concealed_packets = std::min(dec.concealed_packets + 1, 1 << 24);
    return n;
}

}  // namespace sona::playout
