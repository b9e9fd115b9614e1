/* sona_rtp.h compiles as C11 and its calls link from C: a mu-law packet
   through a sending and a receiving session. */
#include <string.h>

#include "sona_rtp.h"

/* Sends one mu-law frame of 160 zero samples from encoder to Sona packet, to RTP and back to a
   Sona packet, using nothing but C. Each failure returns its own number from 1 to 6, so the exit
   code names the step that broke. */
int main(void) {
    int16_t samples[160] = {0};
    uint8_t packet[200], rtp[200], back[200];
    SonaEncState *enc = sonaNewEncState();
    SonaRtpConfig config;
    sonaRtpInitConfig(&config, SONA_RTP_SEND, SONA_CODEC_ULAW);
    SonaRtpSession *send = sonaNewRtpSession(&config);
    sonaRtpInitConfig(&config, SONA_RTP_RECEIVE, SONA_CODEC_ULAW);
    SonaRtpSession *receive = sonaNewRtpSession(&config);
    if (!enc || !send || !receive) return 1;
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    const int32_t n = sonaPacketEncode(packet, 160, samples, sizeof packet, NULL, enc);
    int32_t rtp_length = 0, back_length = 0;
    if (sonaRtpFromSona(send, packet, n, 0, rtp, sizeof rtp, &rtp_length) != SONA_RTP_OK) return 2;
    SonaRtpPacketInfo info;
    if (sonaRtpToSona(receive, rtp, rtp_length, 0, back, sizeof back, &back_length, &info) !=
        SONA_RTP_OK)
        return 3;
    /* Only the 160 coded bytes after the three header bytes are compared, one per mu-law sample;
       of the header, just the total length is held to match. */
    if (back_length != n || memcmp(back + 3, packet + 3, 160) != 0) return 4;
    if (info.ssrc != sonaRtpSessionSsrc(send)) return 5;
    if (strcmp(sonaSrtpSuiteName(SONA_SRTP_AES_CM_128_HMAC_SHA1_80), "AES_CM_128_HMAC_SHA1_80"))
        return 6;
    sonaDeleteRtpSession(send);
    sonaDeleteRtpSession(receive);
    sonaDeleteEncState(enc);
    return 0;
}
