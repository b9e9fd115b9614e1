// The libsrtp2 contexts of the sessions.
#include "srtp_context.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace sona::rtp {
namespace {

constexpr std::array kSuites = {
    SrtpSuiteInfo{SONA_SRTP_AES_CM_128_HMAC_SHA1_80, "AES_CM_128_HMAC_SHA1_80", 30, 10, 14},
    SrtpSuiteInfo{SONA_SRTP_AES_CM_128_HMAC_SHA1_32, "AES_CM_128_HMAC_SHA1_32", 30, 4, 14},
    SrtpSuiteInfo{SONA_SRTP_AEAD_AES_128_GCM, "AEAD_AES_128_GCM", 28, 16, 20},
};

// libsrtp2 wants srtp_init before anything else, once: a second call (by a
// host that uses libsrtp2 itself, before us) reports an error though the
// library is ready. So its result is not taken: srtp_create tells whether
// libsrtp2 works. A static initialiser runs it once, safely across threads.
void init_srtp_once() {
    static const bool done = (srtp_init(), true);
    (void)done;
}

void set_policy(srtp_policy_t &policy, int32_t suite) {
    switch (suite) {
        case SONA_SRTP_AES_CM_128_HMAC_SHA1_32:
            srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
            srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
            break;
        case SONA_SRTP_AEAD_AES_128_GCM:
            srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
            srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
            break;
        default:
            srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
            srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
            break;
    }
}

}  // namespace

const SrtpSuiteInfo *suite_info(int32_t suite) {
    const auto *found = std::find_if(kSuites.begin(), kSuites.end(),
                                     [suite](const SrtpSuiteInfo &s) { return s.suite == suite; });
    return found == kSuites.end() ? nullptr : found;
}

bool open_srtp(SrtpContext &context, int32_t suite, const uint8_t *key, bool outbound) {
    const SrtpSuiteInfo *info = suite_info(suite);
    if (!info) return false;
    init_srtp_once();
    // libsrtp2 copies the key while it makes the session.
    std::array<uint8_t, SONA_SRTP_MAX_KEY_BYTES> key_copy{};
    std::copy_n(key, info->key_bytes, key_copy.begin());
    srtp_policy_t policy{};
    set_policy(policy, suite);
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = key_copy.data();
    policy.window_size = 128;
    policy.allow_repeat_tx = 0;
    srtp_t ctx = nullptr;
    const bool made = srtp_create(&ctx, &policy) == srtp_err_status_ok;
    std::fill(key_copy.begin(), key_copy.end(), uint8_t{0});
    if (!made) return false;
    context.ctx = ctx;
    context.suite = info;
    context.rtp_tag = info->rtp_tag;
    return true;
}

void close_srtp(SrtpContext &context) {
    if (context.ctx) srtp_dealloc(context.ctx);
    context = {};
}

void forget_srtp_stream(SrtpContext &context, uint32_t ssrc) {
    if (context.ctx) srtp_remove_stream(context.ctx, htonl(ssrc));
}

SonaRtpStatus status_of(srtp_err_status_t status) {
    switch (status) {
        case srtp_err_status_ok: return SONA_RTP_OK;
        case srtp_err_status_auth_fail: return SONA_RTP_AUTH_FAILED;
        case srtp_err_status_replay_fail:
        case srtp_err_status_replay_old: return SONA_RTP_REPLAYED;
        case srtp_err_status_bad_param: return SONA_RTP_SHORT;
        default: return SONA_RTP_SRTP_FAILED;
    }
}

}  // namespace sona::rtp
