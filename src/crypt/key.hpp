// The key record shared by the salt/key, cipher and signature code.
#pragma once

#include <openssl/blowfish.h>

#include <cstdint>

struct SonaKey {
    BF_KEY schedule;       // cipher key of all packet and stream encryption
    uint8_t stream_iv[8];  // feedback register of the stream operations
    uint8_t auth_key[16];  // key of the packet signatures
    int32_t stream_pos;    // position inside the current block of the stream
};

namespace sona::crypt {

// Fixed text mixed into every signature key; both peers must use the same one.
inline constexpr char kAuthLabel[] = "sona-packet-authentication-key";
static_assert(sizeof kAuthLabel - 1 == 30);

// Installs a 16-byte cipher key into the key's Blowfish schedule.
void set_cipher_key(SonaKey &key, const uint8_t cipher_key[16]);

}  // namespace sona::crypt
