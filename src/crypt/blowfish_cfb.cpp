// Blowfish in 64-bit cipher feedback mode, byte by byte. OpenSSL 3 marks
// the low-level Blowfish calls deprecated; EVP's Blowfish would need the
// legacy provider, so this one file uses them directly.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <cstring>

#include "crypt/key.hpp"
#include "sona.h"

namespace sona::crypt {

void set_cipher_key(SonaKey &key, const uint8_t cipher_key[16]) {
    BF_set_key(&key.schedule, 16, cipher_key);
}

}  // namespace sona::crypt

namespace {

void cfb64(const uint8_t *in, uint8_t *out, int32_t count, const SonaKey *key, uint8_t *iv,
           int32_t *pos, int direction) {
    if (!in || !out || !key || count <= 0) return;
    if (sona::crypt::is_secure(*key)) {  // refused: no plain text comes out as if encrypted
        std::memset(out, 0, static_cast<size_t>(count));
        return;
    }
    int num = *pos & 7;
    BF_cfb64_encrypt(in, out, count, &key->schedule, iv, &num, direction);
    *pos = num;
}

}  // namespace

extern "C" {

void sonacryptEncryptPacket(const uint8_t *in, uint8_t *out, int32_t count, const SonaKey *key) {
    uint8_t iv[8] = {};
    int32_t pos = 0;
    cfb64(in, out, count, key, iv, &pos, BF_ENCRYPT);
}

void sonacryptDecryptPacket(const uint8_t *in, uint8_t *out, int32_t count, const SonaKey *key) {
    uint8_t iv[8] = {};
    int32_t pos = 0;
    cfb64(in, out, count, key, iv, &pos, BF_DECRYPT);
}

void sonacryptEncryptStream(const uint8_t *in, uint8_t *out, int32_t count, SonaKey *key) {
    if (key) cfb64(in, out, count, key, key->stream_iv, &key->stream_pos, BF_ENCRYPT);
}

void sonacryptDecryptStream(const uint8_t *in, uint8_t *out, int32_t count, SonaKey *key) {
    if (key) cfb64(in, out, count, key, key->stream_iv, &key->stream_pos, BF_DECRYPT);
}

}  // extern "C"
