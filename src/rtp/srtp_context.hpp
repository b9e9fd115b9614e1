// SRTP and SRTCP through libsrtp2: the suites, one protection context per
// session, and libsrtp2's results as the session's refusal reasons.
#pragma once

#include <srtp2/srtp.h>

#include <cstdint>

#include "sona_rtp.h"

namespace sona::rtp {

struct SrtpSuiteInfo {
    int32_t suite;         // SonaSrtpSuite
    const char *name;      // RFC 4568
    int32_t key_bytes;     // master key and salt
    int32_t rtp_tag;       // bytes srtp_protect adds
    int32_t rtcp_trailer;  // bytes srtp_protect_rtcp adds: the index word and the tag
};

// The suite's description, or null for SONA_SRTP_NONE and unknown values.
const SrtpSuiteInfo *suite_info(int32_t suite);

// libsrtp2's session for one direction; ctx is null for plain RTP.
struct SrtpContext {
    srtp_t ctx = nullptr;
    const SrtpSuiteInfo *suite = nullptr;
    int32_t rtp_tag = 0;  // the suite's, kept here for the per-packet size checks
};

// Opens a context for our own packets (outbound) or the peer's (inbound,
// any SSRC). False when libsrtp2 refuses.
bool open_srtp(SrtpContext &context, int32_t suite, const uint8_t *key, bool outbound);
void close_srtp(SrtpContext &context);

// Drops libsrtp2's state for an inbound SSRC that has gone.
void forget_srtp_stream(SrtpContext &context, uint32_t ssrc);

SonaRtpStatus status_of(srtp_err_status_t status);

}  // namespace sona::rtp
