// SRTP master keys: the suites' names and sizes, fresh keys, and the
// "inline:" base64 form of an SDP a=crypto line (RFC 4568).
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "sona_rtp.h"
#include "srtp_context.hpp"

using sona::rtp::suite_info;

namespace {

constexpr char kInline[] = "inline:";
constexpr size_t kInlineLength = sizeof kInline - 1;
// Base64 of the longest key: 4 characters per 3 bytes, rounded up.
constexpr size_t kMaxBase64 = (SONA_SRTP_MAX_KEY_BYTES + 2) / 3 * 4;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A lifetime is a decimal count or a power of two written "2^n".
bool is_lifetime(const char *begin, const char *end) {
    if (end - begin > 2 && begin[0] == '2' && begin[1] == '^') begin += 2;
    return begin < end && std::all_of(begin, end, is_digit);
}

}  // namespace

extern "C" int32_t sonaSrtpKeyBytes(int32_t suite) {
    const auto *info = suite_info(suite);
    return info ? info->key_bytes : 0;
}

extern "C" const char *sonaSrtpSuiteName(int32_t suite) {
    const auto *info = suite_info(suite);
    return info ? info->name : nullptr;
}

extern "C" int32_t sonaSrtpSuiteFromName(const char *name) {
    if (!name) return SONA_SRTP_NONE;
    for (int32_t suite : {SONA_SRTP_AES_CM_128_HMAC_SHA1_80, SONA_SRTP_AES_CM_128_HMAC_SHA1_32,
                          SONA_SRTP_AEAD_AES_128_GCM})
        if (std::strcmp(name, suite_info(suite)->name) == 0) return suite;
    return SONA_SRTP_NONE;
}

extern "C" int32_t sonaSrtpNewKey(int32_t suite, uint8_t key[SONA_SRTP_MAX_KEY_BYTES]) {
    const auto *info = suite_info(suite);
    if (!info || !key) return 0;
    return RAND_bytes(key, info->key_bytes) == 1 ? 1 : 0;
}

extern "C" int32_t sonaSrtpKeyToInline(int32_t suite, const uint8_t *key, char *text,
                                       int32_t capacity) {
    const auto *info = suite_info(suite);
    if (!info || !key || !text) return 0;
    const int32_t encoded = (info->key_bytes + 2) / 3 * 4;
    const int32_t length = static_cast<int32_t>(kInlineLength) + encoded;
    if (capacity <= length) return 0;
    std::memcpy(text, kInline, kInlineLength);
    EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text + kInlineLength), key, info->key_bytes);
    text[length] = '\0';
    return length;
}

extern "C" int32_t sonaSrtpKeyFromInline(const char *text, int32_t suite,
                                         uint8_t key[SONA_SRTP_MAX_KEY_BYTES]) {
    const auto *info = suite_info(suite);
    if (!info || !text || !key || std::strncmp(text, kInline, kInlineLength) != 0) return 0;
    const char *begin = text + kInlineLength;
    const char *end = begin + std::strcspn(begin, " \t\r\n");
    const char *bar = std::find(begin, end, '|');
    // After the key an optional lifetime; an MKI (a second '|' or a ':') is refused.
    if (bar != end && (std::find(bar + 1, end, '|') != end || !is_lifetime(bar + 1, end))) return 0;
    const auto encoded = static_cast<size_t>(bar - begin);
    if (encoded != static_cast<size_t>((info->key_bytes + 2) / 3 * 4) || encoded > kMaxBase64)
        return 0;
    // EVP_DecodeBlock refuses characters outside base64 but decodes the '='
    // padding as zero bytes, so the length is checked against the padding.
    std::array<unsigned char, kMaxBase64 / 4 * 3> decoded{};
    const int n = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char *>(begin),
                                  static_cast<int>(encoded));
    const auto padding = static_cast<int>(std::count(begin, bar, '='));
    const bool padded_right =
        padding == 0 ||
        (padding <= 2 && std::all_of(bar - padding, bar, [](char c) { return c == '='; }));
    if (n < 0 || !padded_right || n - padding != info->key_bytes) {
        OPENSSL_cleanse(decoded.data(), decoded.size());
        return 0;
    }
    std::copy_n(decoded.begin(), info->key_bytes, key);
    OPENSSL_cleanse(decoded.data(), decoded.size());
    return 1;
}
