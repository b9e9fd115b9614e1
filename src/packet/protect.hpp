// Sealing and opening packets for either kind of key: a classic key
// encrypts the payload (Blowfish) and signs header and payload; a secure
// key seals both with ChaCha20-Poly1305. Silence payloads are authenticated
// but never encrypted.
#pragma once

#include <cstdint>

#include "crypt/secure_packet.hpp"
#include "packet/format.hpp"

namespace sona::packet {

// Writes the header of a secure packet from the sender's id and counter;
// false when a new sender id was due and could not be drawn.
bool write_secure_header(uint8_t *packet, uint8_t codec, crypt::SecureSender &sender);

// Writes the header of the sender's next packet; `counter` is the sequence
// number of a packet without a secure key. False when a secure header
// cannot be made.
inline bool write_header(uint8_t *packet, uint8_t codec, Protection p, bool sequence,
                         uint16_t counter, crypt::SecureSender &sender) {
    if (p == Protection::secure) return write_secure_header(packet, codec, sender);
    write_plain_header(packet, codec, p, sequence, counter);
    return true;
}

// Protects a packet whose header and `payload` bytes are written; the
// trailer goes after them. False when a secure packet could not be sealed.
bool seal(uint8_t *packet, Framing f, int32_t payload, bool silence, const SonaKey &key,
          crypt::SecureSender &sender);

// Whether the `length` bytes of a packet carry a classic key's signature.
bool signed_with(const uint8_t *packet, int32_t length, const SonaKey &key);

// Makes an authentic packet's payload readable in place. A classic key
// decrypts it (its signature is checked by signed_with first); a secure key
// authenticates and decrypts, and refuses a forged or damaged packet with
// its bytes as they came. Without a key there is nothing to do.
bool open(uint8_t *packet, const View &v, const SonaKey *key, crypt::SecureReceiver &receiver);

// Decrypts the voice payload of a packet under a classic key whose
// signature was checked.
inline void open_classic(uint8_t *payload, int32_t length, const SonaKey &key) {
    sonacryptDecryptPacket(payload, payload, length, &key);
}

// The sender id of a packet parsed under a secure key.
crypt::SenderId sender_of(const uint8_t *packet);

}  // namespace sona::packet
