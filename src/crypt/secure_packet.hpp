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

namespace sona::crypt {
// Senders a decoder state follows in its life; packets of further senders
// are refused rather than forgetting one, whose old packets would then
// be accepted again.
inline constexpr int kSendersPerDecoder = 8;

using SenderId = std::array<uint8_t, packet::kSenderIdBytes>;

// The sending side of an encoder state.
struct SecureSender {
    SecureSender() = default;
    SecureSender(const SecureSender &) = delete;
    SecureSender &operator=(const SecureSender &) = delete;
    ~SecureSender();

    EVP_CIPHER_CTX *ctx = nullptr;
    SenderId id{};
    uint64_t next = 0;  // counter of the next packet; beyond 32 bits a new id is drawn
};

// The receiving side of a decoder state: the last counter accepted from each
// sender seen.
struct SecureReceiver {
    struct Sender {
        SenderId id;
        uint32_t last;
    };
    SecureReceiver() = default;
    SecureReceiver(const SecureReceiver &) = delete;
    SecureReceiver &operator=(const SecureReceiver &) = delete;
    ~SecureReceiver();

    EVP_CIPHER_CTX *ctx = nullptr;
    std::array<Sender, kSendersPerDecoder> senders{};
    int known = 0;     // senders in use
    int current = -1;  // index of the sender of the last packet accepted
};

// Whose a secure packet is, and what accepting it would do.
struct SecureHeader {
    SenderId id;
    uint32_t counter;
    int sender;  // index in the receiver's table; known when it is below `known`
    bool gap;    // not the packet after the last one accepted
};

// Contexts are made with the state, so that no packet allocates; false when
// OpenSSL or memory fails.
bool init_sender(SecureSender &s);
bool init_receiver(SecureReceiver &r);

// Sets the sender id and counter of the next packet, for fixed test
// vectors; states otherwise draw a random id when they are made.
void set_sender(SecureSender &s, const SenderId &id, uint32_t counter);

// Readies the sender id and counter of the next packet; false when a new
// sender id was due and could not be drawn.
bool prepare_next(SecureSender &s);

// Encrypts `secret` bytes in place after `clear` bytes that are only
// authenticated (the header, and a silence packet's count), and writes the
// tag after them. The counter advances, whatever the outcome.
bool seal(SecureSender &s, const SonaKey &key, uint8_t *packet, int32_t clear, int32_t secret);

// Checks a packet's sender and counter against the replay window, changing
// nothing: false for a replay, one older than its sender's window, or one of
// a sender the table has no room for.
bool check_window(const SecureReceiver &r, const SenderId &id, uint32_t counter, SecureHeader &h);

// Authenticates and decrypts in place the packet of sender `id` and
// `counter`; a forged or damaged packet is refused with its bytes as they were.
bool open(SecureReceiver &r, const SonaKey &key, const SenderId &id, uint32_t counter,
          uint8_t *packet, int32_t clear, int32_t secret);

// Moves the sender's window past an opened packet.
void accept(SecureReceiver &r, const SecureHeader &h);

}  // namespace sona::crypt
