// Packet inspection for the playout buffer: what a packet will decode to,
// told from its header and payload length alone.
#include "playout_packet.hpp"

#include <algorithm>

#include "codec_table.hpp"
#include "packet_format.hpp"

namespace sona::playout {
namespace {

// The one place that decides whether a packet was signed with the key.
bool authentic(const uint8_t *packet, int32_t length, int32_t header, const SonaKey *key) {
    return (packet[0] & SONA_PACKET_SIGNED) && length >= header + kSignatureBytes &&
           sonacryptAuthenticatePacket(packet, length, key) == 1;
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

PacketInfo inspect_packet(const uint8_t *packet, int32_t length, const SonaKey *key) {
    PacketInfo info;
    if (!packet || length < 3 || length > kMaxPacketBytes) return info;
    const uint8_t first = packet[0];
    info.sequenced = (first & SONA_PACKET_SEQUENCE) != 0;
    const int32_t header = info.sequenced ? 3 : 1;
    int32_t l = length;
    if (key) {
        if (!authentic(packet, length, header, key)) return info;
        l -= kSignatureBytes;
    }
    if (info.sequenced) info.sequence = get_be16(packet + 1);
    const auto codec = static_cast<uint8_t>(first & SONA_PACKET_CODEC_MASK);
    info.silence = codec == SONA_CODEC_SILENCE;
    info.samples = payload_samples(codec, packet + header, l - header);
    return info;
}

}  // namespace sona::playout
