/*
 * Judges from a packet's first byte and length alone whether it could be voice: the framing its
 * flags select, then the secure one, is subtracted and the remainder checked against the codec's
 * frame size.
 */
#include "packet/shape.hpp"

#include "codec_table.hpp"
#include "packet/format.hpp"

namespace sona::packet {
namespace {

// Payloads of fixed frames are whole frames (0 and negative lengths count
// where they are multiples); the others any length.
bool payload_fits(uint8_t codec, int32_t p) {
    if (codec == SONA_CODEC_SILENCE) return p == kSilencePayloadBytes;
    const CodecDescriptor *descriptor = find_codec(codec);
    if (!descriptor) return false;
    // Leaves before the modulo, so bytes_per_frame divides only for fixed-frame codecs.
    if (descriptor->samples_per_frame == 0 || descriptor->variable_frames) return true;
    return p % descriptor->bytes_per_frame == 0;
}

}  // namespace

bool has_voice_shape(const uint8_t *packet, int32_t length) {
    const uint8_t first = packet[0];
    const auto codec = static_cast<uint8_t>(first & SONA_PACKET_CODEC_MASK);
    const Framing classic =
        framing((first & SONA_PACKET_SIGNED) ? Protection::classic : Protection::none,
                (first & SONA_PACKET_SEQUENCE) != 0);
    if (payload_fits(codec, length - classic.header - classic.trailer)) return true;
    const Framing secure = framing(Protection::secure, true);
    const int32_t p = length - secure.header - secure.trailer;
    // The sign test is needed because payload_fits accepts negative multiples: with 10-byte
    // frames, -10 % 10 is 0.
    return (first & kSecureFlags) == kSecureFlags && p >= 0 && payload_fits(codec, p);
}

}  // namespace sona::packet
