// What the playout buffer takes from an arriving packet: the decoder's
// authentication, the packet opened, and its length in samples.
#pragma once

#include <array>
#include <cstdint>

#include "decoder_stages.hpp"
#include "sona.h"

namespace sona::playout {

// Packets longer than this many samples at 8000 samples/s are refused (at
// a faster codec's rate, as many times more as its rate scale).
constexpr int32_t kMaxPacketSamples = SONA_MAX_PLAYOUT_PACKET_SAMPLES;
// The longest such packet: mu-law, one byte a sample, with the largest
// header and trailer.
constexpr int32_t kMaxPacketBytes =
    SONA_MAX_PACKET_BYTES - SONA_MAX_BLOCK_SAMPLES + kMaxPacketSamples;

using PacketCopy = std::array<uint8_t, kMaxPacketBytes>;

struct Arrival {
    decoder::Checked checked;
    const uint8_t *bytes = nullptr;  // the packet with its payload opened
    int32_t samples = 0;             // what it decodes to (at most, for frames of varying length)
    // Of its codec, samples per second; a silence packet's count is taken
    // to be at the rate the caller sets here (that of the codec before it).
    int32_t rate = 0;
};

// Checks an arriving packet against the decoder's key and replay window and
// opens it, in `copy` where a key is used; a secure packet is marked in its
// sender's window. SONA_ERROR_LATE for an authentic secure packet older than
// its sender's window, which is opened (to learn how late it was) but not
// marked. Otherwise nothing in the decoder changes.
int32_t receive(SonaDecState &dec, const SonaKey *key, const uint8_t *packet, int32_t length,
                PacketCopy &copy, Arrival &a);

}  // namespace sona::playout
