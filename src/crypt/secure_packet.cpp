#include "crypt/secure_packet.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>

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

// Makes the context on first use.
bool new_context(EVP_CIPHER_CTX *&ctx) {
    if (ctx) return true;
    ctx = EVP_CIPHER_CTX_new();
    if (ctx && EVP_CipherInit_ex2(ctx, EVP_chacha20_poly1305(), nullptr, nullptr, 1, nullptr))
        return true;
    EVP_CIPHER_CTX_free(ctx);
    ctx = nullptr;
    return false;
}

// Counts the forks this process descends from since the library was
// loaded: every child of fork() bumps it, so a sender id drawn before the
// fork is seen to be its parent's too. Only the child's one thread writes
// it, and only in the handler; relaxed is enough.
std::atomic<uint32_t> fork_generation{0};
void note_fork() { fork_generation.fetch_add(1, std::memory_order_relaxed); }
[[maybe_unused]] const bool fork_noted = pthread_atfork(nullptr, nullptr, note_fork) == 0;

uint32_t generation_now() { return fork_generation.load(std::memory_order_relaxed); }

// A fresh random sender id, its counter from 0. OpenSSL reseeds its
// generator in a child of fork(), so parent and child draw apart.
bool draw_id(SecureSender &s) {
    const uint32_t generation = generation_now();
    if (RAND_bytes(s.id.data(), static_cast<int>(s.id.size())) != 1) return false;
    s.has_id = true;
    s.next = 0;
    s.generation = generation;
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

void set_sender(SecureSender &s, const SenderId &id, uint32_t counter) {
    s.id = id;
    s.has_id = true;
    s.next = counter;
    s.generation = generation_now();
}

bool prepare_next(SecureSender &s) {
    if (!new_context(s.ctx)) return false;
    return (s.has_id && s.next <= UINT32_MAX && s.generation == generation_now()) || draw_id(s);
}

bool seal(SecureSender &s, const SonaKey &key, uint8_t *packet, int32_t clear, int32_t secret) {
    const Nonce nonce = nonce_of(s.id, static_cast<uint32_t>(s.next));
    ++s.next;  // a nonce is used once, even by a failed call
    int n = 0;
    return run(s.ctx, key, nonce, 1, packet, clear, secret) &&
           EVP_CipherFinal_ex(s.ctx, packet + clear + secret, &n) &&
           EVP_CIPHER_CTX_ctrl(s.ctx, EVP_CTRL_AEAD_GET_TAG, packet::kSecureTagBytes,
                               packet + clear + secret) == 1;
}

int32_t check_window(const SecureReceiver &r, const SenderId &id, uint32_t counter,
                     SecureHeader &h) {
    h.id = id;
    h.counter = counter;
    const auto *end = r.senders.begin() + r.known;
    h.sender = static_cast<int>(
        std::find_if(r.senders.begin(), end, [&](const auto &s) { return s.id == id; }) -
        r.senders.begin());
    if (h.sender == r.known)  // a new sender
        return r.known < kSendersPerDecoder ? SONA_ERROR_NONE : SONA_ERROR_TOO_MANY_SENDERS;
    const SecureReceiver::Sender &s = r.senders[static_cast<size_t>(h.sender)];
    if (counter > s.top) return SONA_ERROR_NONE;
    const uint32_t behind = s.top - counter;
    if (behind >= kReplayWindow) return SONA_ERROR_LATE;
    return (s.seen >> behind) & 1 ? SONA_ERROR_REPLAYED : SONA_ERROR_NONE;
}

bool open(SecureReceiver &r, const SonaKey &key, const SenderId &id, uint32_t counter,
          uint8_t *packet, int32_t clear, int32_t secret) {
    if (!new_context(r.ctx)) return false;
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

void mark(SecureReceiver &r, const SecureHeader &h) {
    if (h.sender == r.known) r.senders[static_cast<size_t>(r.known++)] = {h.id, h.counter, 1};
    SecureReceiver::Sender &s = r.senders[static_cast<size_t>(h.sender)];
    if (h.counter > s.top) {
        const uint32_t ahead = h.counter - s.top;
        s.seen = ahead >= kReplayWindow ? 1 : (s.seen << ahead) | 1;
        s.top = h.counter;
    } else {
        s.seen |= uint64_t{1} << (s.top - h.counter);
    }
}

int64_t follow(SecureReceiver &r, const SecureHeader &h) {
    const bool same = h.sender == r.current;
    const int64_t missing = !same ? 0 : h.counter > r.last ? int64_t{h.counter} - r.last - 1 : -1;
    r.current = h.sender;
    r.last = h.counter;
    return missing;
}

}  // namespace sona::crypt
