// Packet inspection for the playout buffer: what a packet will decode to,
// told from its header and payload length alone.
#include "playout_packet.hpp"

#include <algorithm>
#include <array>

#include "codec_table.hpp"
#include "crypt/key.hpp"
#include "crypt/secure_packet.hpp"
#include "packet_format.hpp"
#include "states.hpp"

namespace sona::playout {
namespace {

// The one place that decides whether a packet was made with the key: its
// header and trailer lengths, or 0 when it was not. A secure packet is
// opened in a copy, so that the buffer keeps it as it came and the
// decoder's replay window does not move until it is played.
struct Framing {
    int32_t header = 0, trailer = 0;
};
Framing authentic(const uint8_t *packet, int32_t length, const SonaKey &key, SonaDecState &dec) {
    if (crypt::is_secure(key)) {
        crypt::SecureHeader sh;
        if (!crypt::check_secure_header(dec.secure, packet, length, sh)) return {};
        const int32_t h = crypt::kSecureHeaderBytes, p = length - h - crypt::kSecureTagBytes;
        const bool silence = (packet[0] & SONA_PACKET_CODEC_MASK) == SONA_CODEC_SILENCE;
        std::array<uint8_t, kMaxPacketBytes> copy;
        std::copy_n(packet, length, copy.begin());
        if (!crypt::open(dec.secure, key, copy.data(), silence ? h + p : h, silence ? 0 : p))
            return {};
        return {h, crypt::kSecureTagBytes};
    }
    const int32_t h = (packet[0] & SONA_PACKET_SEQUENCE) ? 3 : 1;
    if (!(packet[0] & SONA_PACKET_SIGNED) || length < h + kSignatureBytes ||
        sonacryptAuthenticatePacket(packet, length, &key) != 1)
        return {};
    return {h, kSignatureBytes};
}

// Samples the payload decodes to, as the decoder makes room for them: for
// frames that tell their own length, as if each were of the longest kind.
int32_t payload_samples(uint8_t codec, const uint8_t *payload, int32_t p) {
    if (codec == SONA_CODEC_SILENCE) {
        if (p < 2) return 0;
        const int32_t m = static_cast<int16_t>(get_be16(payload));
        return m > 0 ? m : 0;
    }
    const CodecDescriptor *descriptor = find_codec(codec);
    if (!descriptor) return 0;
    const int64_t room = descriptor->decode_room(p);
    return room > 0 ? static_cast<int32_t>(std::min<int64_t>(room, kMaxPacketSamples + 1)) : 0;
}

}  // namespace

PacketInfo inspect_packet(const uint8_t *packet, int32_t length, const SonaKey *key,
                          SonaDecState &dec) {
    PacketInfo info;
    if (!packet || length < 3 || length > kMaxPacketBytes) return info;
    Framing framing{(packet[0] & SONA_PACKET_SEQUENCE) ? 3 : 1, 0};
    if (key) {
        framing = authentic(packet, length, *key, dec);
        if (framing.header == 0) return info;
    }
    info.sequenced = (packet[0] & SONA_PACKET_SEQUENCE) != 0;
    if (info.sequenced) info.sequence = get_be16(packet + 1);
    const auto codec = static_cast<uint8_t>(packet[0] & SONA_PACKET_CODEC_MASK);
    info.silence = codec == SONA_CODEC_SILENCE;
    info.samples =
        payload_samples(codec, packet + framing.header, length - framing.header - framing.trailer);
    return info;
}

}  // namespace sona::playout
