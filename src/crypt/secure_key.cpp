// Secure keys: scrypt over the pass phrase and salt, or key bytes agreed by
// the host, split into a packet key and a tag key; tags over host bytes.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <new>

#include "crypt/key.hpp"
#include "sona.h"

namespace {

using sona::crypt::kSecureKeyBytes;

// scrypt cost: 2^15 blocks of 128 * 8 bytes, 32 MiB, a few tens of milliseconds.
constexpr uint64_t kScryptN = uint64_t{1} << 15;
constexpr uint64_t kScryptR = 8;
constexpr uint64_t kScryptP = 1;
constexpr uint64_t kScryptMaxMemory = uint64_t{64} << 20;
constexpr size_t kSaltBytes = 16;

constexpr char kPacketLabel[] = "sona secure packet key";
constexpr char kTagLabel[] = "sona secure tag key";

bool hmac_sha256(const uint8_t *key, size_t key_length, const void *data, size_t length,
                 uint8_t out[32]) {
    size_t written = 0;
    return EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, key_length,
                     static_cast<const unsigned char *>(data), length, out, 32, &written) &&
           written == 32;
}

// A secure key record from the 32 bytes of a master key: one subkey for the
// packets, one for tags, so that neither use can stand in for the other.
SonaKey *key_from_master(const uint8_t master[kSecureKeyBytes]) {
    auto *key = new (std::nothrow) SonaKey;
    if (!key) return nullptr;
    std::memset(key, 0, sizeof *key);
    key->kind = sona::crypt::KeyKind::secure;
    if (!hmac_sha256(master, kSecureKeyBytes, kPacketLabel, sizeof kPacketLabel - 1,
                     key->packet_key) ||
        !hmac_sha256(master, kSecureKeyBytes, kTagLabel, sizeof kTagLabel - 1, key->tag_key)) {
        sonacryptDeleteKey(key);
        return nullptr;
    }
    return key;
}

}  // namespace

extern "C" {

SonaKey *sonacryptNewSecureKey(const char *passphrase, const uint8_t *salt) {
    if (!passphrase || !*passphrase || !salt) return nullptr;
    uint8_t master[kSecureKeyBytes];
    SonaKey *key = nullptr;
    if (EVP_PBE_scrypt(passphrase, std::strlen(passphrase), salt, kSaltBytes, kScryptN, kScryptR,
                       kScryptP, kScryptMaxMemory, master, sizeof master) == 1)
        key = key_from_master(master);
    OPENSSL_cleanse(master, sizeof master);
    return key;
}

SonaKey *sonacryptNewSecureKeyFromBytes(const uint8_t bytes[32]) {
    return bytes ? key_from_master(bytes) : nullptr;
}

int32_t sonacryptKeyIsSecure(const SonaKey *key) {
    return key && sona::crypt::is_secure(*key) ? 1 : 0;
}

int32_t sonacryptTagBytes(const uint8_t *bytes, int32_t count, const SonaKey *key,
                          uint8_t tag[SONA_TAG_BYTES]) {
    if (!key || !tag || count < 0 || (count > 0 && !bytes)) return 0;
    const bool secure = sona::crypt::is_secure(*key);
    uint8_t full[32];
    const bool ok = hmac_sha256(secure ? key->tag_key : key->auth_key,
                                secure ? sizeof key->tag_key : sizeof key->auth_key,
                                count > 0 ? bytes : full, static_cast<size_t>(count), full);
    if (ok) std::memcpy(tag, full, SONA_TAG_BYTES);
    OPENSSL_cleanse(full, sizeof full);
    return ok ? 1 : 0;
}

int32_t sonacryptCheckTag(const uint8_t *bytes, int32_t count, const SonaKey *key,
                          const uint8_t tag[SONA_TAG_BYTES]) {
    uint8_t expected[SONA_TAG_BYTES];
    const bool ok = tag && sonacryptTagBytes(bytes, count, key, expected) == 1 &&
                    CRYPTO_memcmp(expected, tag, sizeof expected) == 0;
    return ok ? 1 : 0;
}

}  // extern "C"
