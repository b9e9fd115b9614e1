// What the playout buffer reads from a packet before it is decoded: its
// sequence number, its length in samples and, with a key, whether it is
// authentic.
#pragma once

#include <array>
#include <cstdint>

#include "packet/format.hpp"
#include "sona.h"

namespace sona::playout {

// Packets longer than this many samples are refused.
constexpr int32_t kMaxPacketSamples = 960;
// The longest such packet: mu-law, one byte a sample, with the largest
// header and trailer.
constexpr int32_t kMaxPacketBytes =
    SONA_MAX_PACKET_BYTES - SONA_MAX_BLOCK_SAMPLES + kMaxPacketSamples;

struct PacketInfo {
    bool sequenced = false;
    uint16_t sequence = 0;
    bool silence = false;  // a silence packet
    int32_t samples = 0;   // what the packet decodes to (at most, for frames of
                           // varying length); 0 when it is malformed
};

using PacketCopy = std::array<uint8_t, kMaxPacketBytes>;

// Parses a packet and, with a key, checks that it is authentic (under a
// secure key also that the decoder has not had it); `opened`, when given,
// receives a copy of the packet with its payload opened. The decoder's
// replay window does not move.
bool authentic(const uint8_t *packet, int32_t length, const SonaKey *key, SonaDecState &dec,
               packet::View &v, PacketCopy *opened);

// Reads the header and the payload's length in samples without decoding
// anything or changing the decoder; with a key the packet must also be
// authentic (and, under a secure key, not one the decoder has had).
// samples is 0 for a packet the decoder would turn into nothing.
PacketInfo inspect_packet(const uint8_t *packet, int32_t length, const SonaKey *key,
                          SonaDecState &dec);

}  // namespace sona::playout
