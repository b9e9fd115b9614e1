// MD5 through OpenSSL's low-level calls. OpenSSL 3 marks them deprecated,
// but its EVP digest initialisation allocates a provider context on every
// call (3.0), and hashing a packet must allocate nothing.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "crypt/md5.hpp"

#include <openssl/crypto.h>
#include <openssl/md5.h>

namespace sona::crypt {

bool md5(std::initializer_list<std::span<const uint8_t>> parts, Digest out) {
    MD5_CTX ctx;
    bool ok = MD5_Init(&ctx) == 1;
    for (auto part : parts)
        if (ok && !part.empty()) ok = MD5_Update(&ctx, part.data(), part.size()) == 1;
    ok = ok && MD5_Final(out, &ctx) == 1;
    OPENSSL_cleanse(&ctx, sizeof ctx);  // the hash state held key material
    return ok;
}

}  // namespace sona::crypt
