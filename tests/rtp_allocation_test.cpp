// The RTP converting calls allocate nothing per packet. With SRTP they
// allocate exactly what libsrtp2's own srtp_protect and srtp_unprotect do on
// the same packets: Debian builds libsrtp2 over NSS, whose cipher and HMAC
// contexts are made per packet.
#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include "allocation_counter.hpp"
#include "rtp_support.hpp"

namespace {

using namespace sona::test;

constexpr uint8_t kKey[SONA_SRTP_MAX_KEY_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Allocations while `packets` go through a sending and a receiving session,
// each arriving packet also once with its last bit changed. The first packet
// is not counted: libsrtp2 makes each SSRC's stream on its first packet.
long session_allocations(int suite, int codec, const std::vector<Bytes> &packets) {
    const SonaRtpConfig s = fixed_config(SONA_RTP_SEND, codec, 1, suite, kKey);
    const SonaRtpConfig r = fixed_config(SONA_RTP_RECEIVE, codec, 2, suite, kKey);
    SonaRtpSession *send = sonaNewRtpSession(&s);
    SonaRtpSession *receive = sonaNewRtpSession(&r);
    Bytes rtp(SONA_RTP_MAX_PACKET_BYTES), back(SONA_RTP_MAX_PACKET_BYTES);
    int32_t n = 0, m = 0;
    allocations = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        counting = i > 0;
        EXPECT_EQ(sonaRtpFromSona(send, packets[i].data(), static_cast<int32_t>(packets[i].size()),
                                  0, rtp.data(), static_cast<int32_t>(rtp.size()), &n),
                  SONA_RTP_OK);
        if (n == 0) continue;  // Opus silence only moves the timestamp on
        EXPECT_EQ(sonaRtpToSona(receive, rtp.data(), n, 0, back.data(),
                                static_cast<int32_t>(back.size()), &m, nullptr),
                  SONA_RTP_OK);
        // Damaged: SRTP refuses it; plain RTP takes it as another packet.
        rtp[static_cast<size_t>(n - 1)] ^= 1;
        const SonaRtpStatus damaged = sonaRtpToSona(receive, rtp.data(), n, 0, back.data(),
                                                    static_cast<int32_t>(back.size()), &m, nullptr);
        EXPECT_EQ(damaged == SONA_RTP_OK, suite == SONA_SRTP_NONE);
    }
    counting = false;
    sonaDeleteRtpSession(send);
    sonaDeleteRtpSession(receive);
    return allocations.load();
}

void set_policy(srtp_policy_t &policy, int suite, srtp_ssrc_type_t type) {
    if (suite == SONA_SRTP_AEAD_AES_128_GCM) {
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
    } else if (suite == SONA_SRTP_AES_CM_128_HMAC_SHA1_32) {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    } else {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    }
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.ssrc.type = type;
    policy.key = const_cast<uint8_t *>(kKey);
}

// The same work done with libsrtp2 alone, on the plain RTP packets.
long libsrtp_allocations(int suite, int codec, const std::vector<Bytes> &packets) {
    const SonaRtpConfig s = fixed_config(SONA_RTP_SEND, codec, 1);
    SonaRtpSession *plain = sonaNewRtpSession(&s);
    srtp_policy_t out{}, in{};
    set_policy(out, suite, ssrc_any_outbound);
    set_policy(in, suite, ssrc_any_inbound);
    srtp_t protect = nullptr, unprotect = nullptr;
    EXPECT_EQ(srtp_create(&protect, &out), srtp_err_status_ok);
    EXPECT_EQ(srtp_create(&unprotect, &in), srtp_err_status_ok);
    Bytes rtp(SONA_RTP_MAX_PACKET_BYTES), copy(SONA_RTP_MAX_PACKET_BYTES);
    int32_t n = 0;
    allocations = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        sonaRtpFromSona(plain, packets[i].data(), static_cast<int32_t>(packets[i].size()), 0,
                        rtp.data(), static_cast<int32_t>(rtp.size()), &n);
        if (n == 0) continue;
        counting = i > 0;
        EXPECT_EQ(srtp_protect(protect, rtp.data(), &n), srtp_err_status_ok);
        int length = n;
        std::copy_n(rtp.begin(), n, copy.begin());
        EXPECT_EQ(srtp_unprotect(unprotect, copy.data(), &length), srtp_err_status_ok);
        length = n;
        std::copy_n(rtp.begin(), n, copy.begin());
        copy[static_cast<size_t>(n - 1)] ^= 1;
        EXPECT_NE(srtp_unprotect(unprotect, copy.data(), &length), srtp_err_status_ok);
        counting = false;
    }
    srtp_dealloc(protect);
    srtp_dealloc(unprotect);
    sonaDeleteRtpSession(plain);
    return allocations.load();
}

TEST(Allocation, RtpConversionAllocatesNothingPerPacket) {
    if (!install_hooks()) GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
    for (int codec : {SONA_CODEC_ULAW, SONA_CODEC_GSM, SONA_CODEC_ADPCM, SONA_CODEC_OPUS}) {
        if (!sonaCodecInfo(codec, nullptr)) continue;
        auto packets = sona_packets(codec, 20);
        packets.insert(packets.begin() + 10, silence_packet(0, 160));
        for (int suite : {SONA_SRTP_NONE, SONA_SRTP_AES_CM_128_HMAC_SHA1_80,
                          SONA_SRTP_AES_CM_128_HMAC_SHA1_32, SONA_SRTP_AEAD_AES_128_GCM}) {
            SCOPED_TRACE(testing::Message() << "codec " << codec << ", suite " << suite);
            const long ours = session_allocations(suite, codec, packets);
            EXPECT_EQ(ours,
                      suite == SONA_SRTP_NONE ? 0 : libsrtp_allocations(suite, codec, packets));
        }
    }
}

}  // namespace
