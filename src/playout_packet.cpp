// Packet inspection for the playout buffer: what a packet will decode to,
// told from its header and payload length alone.
#include "playout_packet.hpp"

#include <algorithm>
#include <array>

#include "codec_table.hpp"
#include "packet/protect.hpp"
#include "states.hpp"

namespace sona::playout {
namespace {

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

bool authentic(const uint8_t *packet, int32_t length, const SonaKey *key, SonaDecState &dec,
               packet::View &v, PacketCopy *opened) {
    using packet::Protection;
    if (length > kMaxPacketBytes || !packet::parse(packet, length, packet::protection_of(key), v))
        return false;
    if (v.protection == Protection::none) {
        if (opened) std::copy_n(packet, length, opened->begin());
        return true;
    }
    if (v.protection == Protection::classic && !packet::signed_with(packet, length, *key))
        return false;
    crypt::SecureHeader sh;
    if (v.protection == Protection::secure &&
        !crypt::check_window(dec.secure, packet::sender_of(packet), v.counter, sh))
        return false;
    if (!opened && v.protection == Protection::classic) return true;
    // Opened in a copy, so that the buffer keeps the packet as it came.
    PacketCopy scratch;
    PacketCopy &copy = opened ? *opened : scratch;
    std::copy_n(packet, length, copy.begin());
    return packet::open(copy.data(), v, key, dec.secure);
}

PacketInfo inspect_packet(const uint8_t *packet, int32_t length, const SonaKey *key,
                          SonaDecState &dec) {
    const auto info_of = [packet](const packet::View &v) {
        return PacketInfo{v.sequenced, v.sequence, v.silence,
                          payload_samples(v.codec, packet + v.framing.header, v.payload)};
    };
    if (!packet || length > kMaxPacketBytes) return {};
    if (key) {
        packet::View v;
        return authentic(packet, length, key, dec, v, nullptr) ? info_of(v) : PacketInfo{};
    }
    packet::View v;
    return packet::parse(packet, length, packet::Protection::none, v) ? info_of(v) : PacketInfo{};
}

}  // namespace sona::playout
