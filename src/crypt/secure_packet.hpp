// Secure packets: ChaCha20-Poly1305 over the payload with the header bytes
// as associated data, a nonce made of a random sender id and a 32-bit
// packet counter, both carried in the header (packet/format.hpp lays it
// out), and in the decoder a replay window per sender. docs/security.md
// argues the design.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstdint>

#include "packet/format.hpp"
#include "sona.h"

namespace sona::crypt {
// Senders a decoder state follows in its life; packets of further senders
// are refused rather than forgetting one, whose old packets would then
// be accepted again.
inline constexpr int kSendersPerDecoder = SONA_MAX_SECURE_SENDERS;
// Counters behind a sender's highest one that may still arrive, each once.
inline constexpr uint32_t kReplayWindow = SONA_REPLAY_WINDOW;
static_assert(kReplayWindow <= 64);

using SenderId = std::array<uint8_t, packet::kSenderIdBytes>;

// The sending side of an encoder state. Its cipher context and sender id
// are made by its first secure packet.
struct SecureSender {
    SecureSender() = default;
    SecureSender(const SecureSender &) = delete;
    SecureSender &operator=(const SecureSender &) = delete;
    ~SecureSender();

    EVP_CIPHER_CTX *ctx = nullptr;
    bool has_id = false;
    SenderId id{};
    uint64_t next = 0;        // counter of the next packet; beyond 32 bits a new id is drawn
    uint32_t generation = 0;  // the fork generation the id belongs to
};

// The receiving side of a decoder state: per sender seen, a window over its
// highest counter and the SONA_REPLAY_WINDOW before it; and which packet the
// decoder followed last. The cipher context is made by the first packet opened.
struct SecureReceiver {
    struct Sender {
        SenderId id;
        uint32_t top;   // the highest counter accepted
        uint64_t seen;  // bit i: counter top - i accepted
    };
    SecureReceiver() = default;
    SecureReceiver(const SecureReceiver &) = delete;
    SecureReceiver &operator=(const SecureReceiver &) = delete;
    ~SecureReceiver();

    EVP_CIPHER_CTX *ctx = nullptr;
    std::array<Sender, kSendersPerDecoder> senders{};
    int known = 0;      // senders in use
    int current = -1;   // index of the sender of the last packet decoded
    uint32_t last = 0;  // and its counter
};

// Whose a secure packet is.
struct SecureHeader {
    SenderId id;
    uint32_t counter;
    int sender;  // index in the receiver's table; a new sender when it is `known`
};

// Sets the sender id and counter of the next packet, for fixed test
// vectors; states otherwise draw a random id for their first packet.
void set_sender(SecureSender &s, const SenderId &id, uint32_t counter);

// Readies the cipher, sender id and counter of the next packet: a new
// sender id for the first packet, after 2^32 packets, and in a child of
// fork() made since the id was drawn (parent and child would otherwise go
// on with the same ids and counters, sealing under the same nonces). False
// when the context or a sender id that was due could not be made.
bool prepare_next(SecureSender &s);

// Encrypts `secret` bytes in place after `clear` bytes that are only
// authenticated (the header, and a silence packet's count), and writes the
// tag after them. The counter advances, whatever the outcome.
bool seal(SecureSender &s, const SonaKey &key, uint8_t *packet, int32_t clear, int32_t secret);

// Checks a packet's sender and counter against the replay window, changing
// nothing: SONA_ERROR_NONE, or SONA_ERROR_REPLAYED for a counter accepted
// before, SONA_ERROR_LATE for one older than its sender's window,
// SONA_ERROR_TOO_MANY_SENDERS for a sender the table has no room for.
int32_t check_window(const SecureReceiver &r, const SenderId &id, uint32_t counter,
                     SecureHeader &h);

// Authenticates and decrypts in place the packet of sender `id` and
// `counter`; a forged or damaged packet is refused with its bytes as they
// were. False also when the cipher context cannot be made.
bool open(SecureReceiver &r, const SonaKey &key, const SenderId &id, uint32_t counter,
          uint8_t *packet, int32_t clear, int32_t secret);

// Marks a checked and opened packet's counter in its sender's window.
void mark(SecureReceiver &r, const SecureHeader &h);

// The decoder follows the packet; returns the counters skipped since the
// packet it followed before when both are of one sender, -1 for one older
// than that, 0 for the packet after it or one of another sender (whose
// sound the codec state carries on from).
int64_t follow(SecureReceiver &r, const SecureHeader &h);

}  // namespace sona::crypt
