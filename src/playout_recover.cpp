#include "playout_recover.hpp"

#include <algorithm>
#include <array>

#include "codec_descriptor.hpp"
#include "crypt/key.hpp"
#include "crypt/secure_packet.hpp"
#include "packet_format.hpp"
#include "playout_packet.hpp"
#include "states.hpp"

namespace sona::playout {
namespace {

// The payload of a copy of the packet, opened where keyed; its length, or
// -1 for a packet that does not open.
int32_t open_payload(SonaDecState &dec, const uint8_t *packet, int32_t length, const SonaKey *key,
                     std::array<uint8_t, kMaxPacketBytes> &copy, int32_t &header) {
    std::copy_n(packet, length, copy.begin());
    header = (packet[0] & SONA_PACKET_SEQUENCE) ? 3 : 1;
    if (!key) return length - header;
    if (crypt::is_secure(*key)) {
        crypt::SecureHeader sh;
        header = crypt::kSecureHeaderBytes;
        const int32_t p = length - header - crypt::kSecureTagBytes;
        if (p <= 0 || !crypt::check_secure_header(dec.secure, packet, length, sh) ||
            !crypt::open(dec.secure, *key, copy.data(), header, p))
            return -1;
        return p;
    }
    const int32_t p = length - header - kSignatureBytes;
    if (p <= 0 || !(packet[0] & SONA_PACKET_SIGNED) ||
        sonacryptAuthenticatePacket(packet, length, key) != 1)
        return -1;
    sonacryptDecryptPacket(packet + header, copy.data() + header, p, key);
    return p;
}

}  // namespace

int32_t recover_lost(SonaDecState &dec, const uint8_t *next, int32_t length, const SonaKey *key,
                     int16_t *out, int32_t count) {
    const CodecDescriptor *ops = dec.descriptor;
    if (!ops || !ops->recover || !dec.codec_state || length < 3 || length > kMaxPacketBytes ||
        (next[0] & SONA_PACKET_CODEC_MASK) != dec.codec)
        return 0;
    std::array<uint8_t, kMaxPacketBytes> copy;
    int32_t header = 0;
    const int32_t p = open_payload(dec, next, length, key, copy, header);
    if (p <= 0) return 0;
    const int32_t n = ops->recover(dec.codec_state, copy.data() + header, p, out,
                                   std::min(count, kMaxPacketSamples));
    if (n > 0) dec.concealed_packets = std::min(dec.concealed_packets + 1, 1 << 24);
    return n;
}

}  // namespace sona::playout
