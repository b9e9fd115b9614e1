// The decoder's stages, which sonaPacketDecode and the playout buffer both
// run: authentication (key and replay window), then the sequence rule, the
// check of codec and room, opening, taking the packet into the decoder's
// sequence state and decoding its opened payload; recovery from in-band
// redundancy and comfort noise. Each check changes nothing, so that a
// refused packet leaves the decoder as it was (save where the format says
// otherwise: a packet far behind restarts the sequence rule, an authentic
// packet of no codec leaves the decoder without one); the stages return
// SONA_ERROR_ codes.
#pragma once

#include <cstdint>

#include "codec_descriptor.hpp"
#include "crypt/secure_packet.hpp"
#include "packet/format.hpp"
#include "sona.h"

struct SonaDecState;

namespace sona::decoder {

// What the sequence rule does with a packet without a secure key.
enum class Order : uint8_t {
    next,     // in order, or lost packets the host concealed: the codec state carries on
    gap,      // after lost packets: the codec state starts afresh
    late,     // behind the last one accepted: dropped
    restart,  // far behind: dropped, and the sequence rule starts again
};

// A packet checked against the key: what it says, whose it is under a
// secure key, and where its sequence number puts it.
struct Checked {
    packet::View view;
    crypt::SecureHeader secure;
    Order order = Order::next;
};

// Parses the packet and checks it against the key (a classic key's
// signature; a secure key's flags and replay window; the tag is checked
// when the packet is opened).
int32_t authenticate(const SonaDecState &dec, const uint8_t *packet, int32_t length,
                     const SonaKey *key, Checked &c);

// Whether the payload's samples fit `capacity` and its codec is one of the
// build; `payload` is the packet's, opened or not. `room` receives the
// samples it decodes to (at most, for frames that tell their own length).
int32_t check_payload(const SonaDecState &dec, const packet::View &v, const uint8_t *payload,
                      int32_t capacity, int64_t &room);

// Opens the payload in place (a secure key checks the tag here: FORGED) and
// marks a secure packet in its sender's replay window.
int32_t open(SonaDecState &dec, uint8_t *packet, const Checked &c, const SonaKey *key);

// The stages from the sequence rule on, for a packet authenticate took and
// open opened when it arrived: sequence rule, codec and room, take and
// decode. Returns the samples written; the decoder's last error tells why 0.
int32_t decode_opened(SonaDecState &dec, Checked &c, uint8_t *packet, int16_t *samples,
                      int32_t capacity);

// Decodes `count` samples of a lost packet from the in-band redundancy of
// the opened payload of the packet after it, when that is of the decoder's
// codec and carries some; counts as a concealment call. Returns the count
// or 0.
int32_t recover(SonaDecState &dec, uint8_t codec, const uint8_t *payload, int32_t length,
                int16_t *out, int32_t count);

// Zeros or comfort noise for n samples, as a silence packet plays, without
// touching what concealment carries on from.
void play_silence(SonaDecState &dec, int16_t *samples, int32_t n);

}  // namespace sona::decoder
