// The key record shared by the salt/key, cipher and signature code.
#pragma once

#include <openssl/blowfish.h>

#include <cstdint>

namespace sona::crypt {

// Which packet protection a key gives: the classic Blowfish encryption with
// a 4-byte signature, or authenticated encryption with replay protection.
enum class KeyKind : uint8_t { classic, secure };

inline constexpr int kSecureKeyBytes = 32;

}  // namespace sona::crypt

// Nothing in a key is written after it is made, except the stream fields of
// a classic key, which the stream operations advance.
struct SonaKey {
    sona::crypt::KeyKind kind;
    // Classic keys.
    BF_KEY schedule;       // cipher key of all packet and stream encryption
    uint8_t stream_iv[8];  // feedback register of the stream operations
    uint8_t auth_key[16];  // key of the packet signatures
    int32_t stream_pos;    // position inside the current block of the stream
    // Secure keys.
    uint8_t packet_key[sona::crypt::kSecureKeyBytes];  // key of the packets' AEAD
    uint8_t tag_key[sona::crypt::kSecureKeyBytes];     // key of sonacryptTagBytes
};

namespace sona::crypt {

// Fixed text mixed into every signature key; both peers must use the same one.
inline constexpr char kAuthLabel[] = "sona-packet-authentication-key";
static_assert(sizeof kAuthLabel - 1 == 30);

// Installs a 16-byte cipher key into the key's Blowfish schedule.
void set_cipher_key(SonaKey &key, const uint8_t cipher_key[16]);

inline bool is_secure(const SonaKey &key) { return key.kind == KeyKind::secure; }

}  // namespace sona::crypt
