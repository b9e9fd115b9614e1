// Salts, keys and packet signatures.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "crypt/key.hpp"
#include "crypt/md5.hpp"
#include "sona.h"

namespace {

using sona::crypt::Digest;

constexpr int32_t kSignatureBytes = 4;
constexpr int kPassphraseRounds = 10000;

// The 4-byte signature of n bytes: MD5 of the signature key and the bytes,
// folded by exclusive-or of the digest's four 4-byte columns.
bool signature(const uint8_t *bytes, int32_t n, const SonaKey &key, uint8_t sig[4]) {
    if (sona::crypt::is_secure(key)) return false;  // secure keys make no classic signatures
    Digest d;
    if (!sona::crypt::md5({key.auth_key, {bytes, static_cast<size_t>(n)}}, d)) return false;
    for (int i = 0; i < 4; ++i) sig[i] = d[i] ^ d[i + 4] ^ d[i + 8] ^ d[i + 12];
    return true;
}

// MD5 of the salt followed by the pass phrase repeated many times.
bool passphrase_digest(const char *passphrase, const uint8_t *salt, Digest out) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx) return false;
    bool ok = EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    if (ok && salt) ok = EVP_DigestUpdate(ctx, salt, 16);
    const size_t n = std::strlen(passphrase);
    if (n > 0) {
        // Feed the repetitions in chunks; the digest is that of the whole run.
        constexpr int kPerChunk = 64;
        std::string chunk;
        for (int i = 0; i < kPerChunk; ++i) chunk.append(passphrase, n);
        int rounds = kPassphraseRounds;
        for (; ok && rounds >= kPerChunk; rounds -= kPerChunk)
            ok = EVP_DigestUpdate(ctx, chunk.data(), chunk.size());
        if (ok && rounds > 0) ok = EVP_DigestUpdate(ctx, chunk.data(), n * rounds);
        OPENSSL_cleanse(chunk.data(), chunk.size());
    }
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, out, &length) && length == 16;
    EVP_MD_CTX_free(ctx);  // wipes the hash state
    return ok;
}

}  // namespace

extern "C" {

uint8_t *sonacryptNewSalt(void) {
    auto *salt = new (std::nothrow) uint8_t[SONA_SALT_BYTES];
    if (!salt) return nullptr;
    // The system's random source alone, through OpenSSL.
    if (RAND_bytes(salt, SONA_SALT_BYTES) != 1) {
        delete[] salt;
        return nullptr;
    }
    return salt;
}

void sonacryptDeleteSalt(uint8_t *salt) { delete[] salt; }

SonaKey *sonacryptNewKey(const char *passphrase, const uint8_t *salt) {
    if (!passphrase) return nullptr;
    auto *key = new (std::nothrow) SonaKey;
    if (!key) return nullptr;
    std::memset(key, 0, sizeof *key);
    Digest k;
    bool ok = passphrase_digest(passphrase, salt, k);
    if (ok) {
        sona::crypt::set_cipher_key(*key, k);
        const auto *label = reinterpret_cast<const uint8_t *>(sona::crypt::kAuthLabel);
        ok = sona::crypt::md5({k, {label, sizeof sona::crypt::kAuthLabel - 1}}, key->auth_key);
    }
    OPENSSL_cleanse(k, sizeof k);
    if (!ok) {
        sonacryptDeleteKey(key);
        return nullptr;
    }
    return key;
}

void sonacryptDeleteKey(SonaKey *key) {
    if (!key) return;
    OPENSSL_cleanse(key, sizeof *key);
    delete key;
}

void sonacryptSignPacket(uint8_t *packet, int32_t count, const SonaKey *key) {
    if (!packet || !key || count <= 0) return;
    uint8_t sig[kSignatureBytes];
    if (!signature(packet, count, *key, sig)) std::memset(sig, 0, sizeof sig);
    std::memcpy(packet + count, sig, sizeof sig);
}

int32_t sonacryptAuthenticatePacket(const uint8_t *packet, int32_t count, const SonaKey *key) {
    if (!packet || !key || count < kSignatureBytes) return 0;
    uint8_t sig[kSignatureBytes];
    if (!signature(packet, count - kSignatureBytes, *key, sig)) return 0;
    return CRYPTO_memcmp(sig, packet + count - kSignatureBytes, sizeof sig) == 0 ? 1 : 0;
}

}  // extern "C"
