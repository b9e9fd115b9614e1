// The wire format of a packet, in one place: the first byte (codec id and
// the signed and sequence flags), a 16-bit sequence number, the payload and
// the trailer a key adds. A classic key signs with 4 bytes after the
// payload; a secure key widens the header with its packet counter's high
// half and the sender id, and ends the packet with a tag. Every other file
// asks this one for lengths and offsets.
#pragma once

#include <cstdint>

#include "big_endian.hpp"
#include "crypt/key.hpp"
#include "sona.h"

namespace sona::packet {

// How a packet is protected: by no key, a classic key or a secure key.
enum class Protection : uint8_t { none, classic, secure };

inline Protection protection_of(const SonaKey *key) {
    if (!key) return Protection::none;
    return crypt::is_secure(*key) ? Protection::secure : Protection::classic;
}

inline constexpr int32_t kShortestPacket = 3;
inline constexpr int32_t kSequenceOffset = 1;
inline constexpr int32_t kSignatureBytes = 4;  // a classic key's trailer
// A secure packet: the first byte, the counter's low 16 bits (the sequence
// number), its high 16 bits, the sender id; after the payload the tag.
inline constexpr int32_t kCounterHighOffset = 3;
inline constexpr int32_t kSenderIdOffset = 5;
inline constexpr int32_t kSenderIdBytes = 6;
inline constexpr int32_t kSecureHeaderBytes = kSenderIdOffset + kSenderIdBytes;
inline constexpr int32_t kSecureTagBytes = 8;
// A silence packet's payload: the samples it stands for, 16 bits signed.
inline constexpr int32_t kSilencePayloadBytes = 2;
inline constexpr uint8_t kSecureFlags = SONA_PACKET_SIGNED | SONA_PACKET_SEQUENCE;

// The bytes around the payload.
struct Framing {
    int32_t header = 0;
    int32_t trailer = 0;
};

constexpr Framing framing(Protection p, bool sequence) {
    if (p == Protection::secure) return {kSecureHeaderBytes, kSecureTagBytes};
    return {sequence ? 3 : 1, p == Protection::classic ? kSignatureBytes : 0};
}

// Writes the header of a packet without a secure key: the first byte and,
// with `sequence`, the sequence number; framing(p, sequence).header bytes.
inline void write_plain_header(uint8_t *packet, uint8_t codec, Protection p, bool sequence,
                               uint16_t number) {
    packet[0] = static_cast<uint8_t>(codec | (p == Protection::classic ? SONA_PACKET_SIGNED : 0) |
                                     (sequence ? SONA_PACKET_SEQUENCE : 0));
    if (sequence) put_be16(packet + kSequenceOffset, number);
}

// What a packet's bytes say, read once; parse sets every field.
struct View {
    uint8_t codec;  // the codec id of the first byte
    bool silence;
    bool sequenced;
    uint16_t sequence;
    Protection protection;
    Framing framing;
    int32_t payload;   // bytes, from offset framing.header on
    uint32_t counter;  // a secure packet's 32-bit packet counter; else the sequence number
};

// Reads `length` bytes as a packet protected by `p`; false when they cannot
// be one: fewer than 3 bytes, or under a key without the key's flags or
// without room for its header and trailer. Without a key the flags are not
// examined: a signed packet's trailer then counts as payload.
inline bool parse(const uint8_t *packet, int32_t length, Protection p, View &v) {
    if (length < kShortestPacket) return false;
    const uint8_t first = packet[0];
    v.codec = static_cast<uint8_t>(first & SONA_PACKET_CODEC_MASK);
    v.silence = v.codec == SONA_CODEC_SILENCE;
    v.protection = p;
    const bool secure = p == Protection::secure;
    if (secure ? (first & kSecureFlags) != kSecureFlags
               : p == Protection::classic && !(first & SONA_PACKET_SIGNED))
        return false;
    v.sequenced = secure || (first & SONA_PACKET_SEQUENCE) != 0;
    v.framing = framing(p, v.sequenced);
    v.payload = length - v.framing.header - v.framing.trailer;
    if (v.payload < 0) return false;
    v.sequence = v.sequenced ? get_be16(packet + kSequenceOffset) : 0;
    v.counter =
        secure ? static_cast<uint32_t>(get_be16(packet + kCounterHighOffset)) << 16 | v.sequence
               : v.sequence;
    return true;
}

}  // namespace sona::packet
