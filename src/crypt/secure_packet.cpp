#include "crypt/secure_packet.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "crypt/key.hpp"
#include "packet/format.hpp"

namespace sona::crypt {

namespace {

constexpr int kNonceBytes = 12;
using Nonce = std::array<uint8_t, kNonceBytes>;

// The sender id and counter: unique under a key as long as sender ids are
// (the counter never repeats within a sender).
Nonce nonce_of(const SenderId &id, uint32_t counter) {
    Nonce n{};
    std::copy(id.begin(), id.end(), n.begin());
    for (int i = 0; i < 4; ++i) n[id.size() + i] = static_cast<uint8_t>(counter >> (24 - 8 * i));
    return n;
}

bool new_context(EVP_CIPHER_CTX *&ctx) {
    ctx = EVP_CIPHER_CTX_new();
    return ctx && EVP_CipherInit_ex2(ctx, EVP_chacha20_poly1305(), nullptr, nullptr, 1, nullptr);
}

bool draw_id(SecureSender &s) {
    if (RAND_bytes(s.id.data(), static_cast<int>(s.id.size())) != 1) return false;
    s.next = 0;
    return true;
}

// One pass of the cipher: authenticates `clear` bytes, then encrypts or
// decrypts `secret` bytes in place.
bool run(EVP_CIPHER_CTX *ctx, const SonaKey &key, const Nonce &nonce, int encrypt, uint8_t *packet,
         int32_t clear, int32_t secret) {
    int n = 0;
    return EVP_CipherInit_ex2(ctx, nullptr, key.packet_key, nonce.data(), encrypt, nullptr) &&
           EVP_CipherUpdate(ctx, nullptr, &n, packet, clear) &&
           (secret == 0 || EVP_CipherUpdate(ctx, packet + clear, &n, packet + clear, secret));
}

}  // namespace

SecureSender::~SecureSender() { EVP_CIPHER_CTX_free(ctx); }  // wipes the context

SecureReceiver::~SecureReceiver() { EVP_CIPHER_CTX_free(ctx); }

bool init_sender(SecureSender &s) { return new_context(s.ctx) && draw_id(s); }

bool init_receiver(SecureReceiver &r) { return new_context(r.ctx); }

void set_sender(SecureSender &s, const SenderId &id, uint32_t counter) {
    s.id = id;
    s.next = counter;
}

bool prepare_next(SecureSender &s) { return s.next <= UINT32_MAX || draw_id(s); }

bool seal(SecureSender &s, const SonaKey &key, uint8_t *packet, int32_t clear, int32_t secret) {
    const Nonce nonce = nonce_of(s.id, static_cast<uint32_t>(s.next));
    ++s.next;  // a nonce is used once, even by a failed call
    int n = 0;
    return run(s.ctx, key, nonce, 1, packet, clear, secret) &&
           EVP_CipherFinal_ex(s.ctx, packet + clear + secret, &n) &&
           EVP_CIPHER_CTX_ctrl(s.ctx, EVP_CTRL_AEAD_GET_TAG, packet::kSecureTagBytes,
                               packet + clear + secret) == 1;
}

bool check_window(const SecureReceiver &r, const SenderId &id, uint32_t counter, SecureHeader &h) {
    h.id = id;
    h.counter = counter;
    const auto *end = r.senders.begin() + r.known;
    h.sender = static_cast<int>(
        std::find_if(r.senders.begin(), end, [&](const auto &s) { return s.id == h.id; }) -
        r.senders.begin());
    if (h.sender == r.known) {  // a new sender
        h.gap = true;
        return r.known < kSendersPerDecoder;
    }
    const uint32_t last = r.senders[h.sender].last;
    h.gap = h.sender != r.current || h.counter != last + 1;
    return h.counter > last;
}

bool open(SecureReceiver &r, const SonaKey &key, const SenderId &id, uint32_t counter,
          uint8_t *packet, int32_t clear, int32_t secret) {
    const Nonce nonce = nonce_of(id, counter);
    std::array<uint8_t, packet::kSecureTagBytes> tag;
    std::copy_n(packet + clear + secret, packet::kSecureTagBytes, tag.begin());
    int n = 0;
    const bool decrypted = run(r.ctx, key, nonce, 0, packet, clear, secret);
    if (decrypted &&
        EVP_CIPHER_CTX_ctrl(r.ctx, EVP_CTRL_AEAD_SET_TAG, packet::kSecureTagBytes, tag.data()) ==
            1 &&
        EVP_CipherFinal_ex(r.ctx, packet + clear + secret, &n) == 1)
        return true;
    // Refused: encrypting the decrypted bytes again gives back what came in.
    if (decrypted && secret > 0) run(r.ctx, key, nonce, 1, packet, clear, secret);
    return false;
}

void accept(SecureReceiver &r, const SecureHeader &h) {
    if (h.sender == r.known) r.senders[r.known++].id = h.id;
    r.senders[h.sender].last = h.counter;
    r.current = h.sender;
}

}  // namespace sona::crypt
