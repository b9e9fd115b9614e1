#include "crypt/md5.hpp"

#include <openssl/evp.h>

namespace sona::crypt {
namespace {

const EVP_MD *md5_algorithm() {
    static const EVP_MD *md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}

struct ThreadContext {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ~ThreadContext() { EVP_MD_CTX_free(ctx); }  // frees and wipes the hash state
};

}  // namespace

bool md5(std::initializer_list<std::span<const uint8_t>> parts, Digest out) {
    thread_local ThreadContext context;
    EVP_MD_CTX *ctx = context.ctx;
    const EVP_MD *md = md5_algorithm();
    if (!ctx || !md || !EVP_DigestInit_ex(ctx, md, nullptr)) return false;
    for (auto part : parts)
        if (!part.empty() && !EVP_DigestUpdate(ctx, part.data(), part.size())) return false;
    unsigned int length = 0;
    return EVP_DigestFinal_ex(ctx, out, &length) && length == 16;
}

}  // namespace sona::crypt
