// Making and releasing sessions, and the payload-type mapping.
#include "session.hpp"

#include <openssl/rand.h>

#include <new>

namespace sona::rtp {
namespace {

bool valid_type(int32_t t) { return t >= 0 && t <= 127; }

// Random 32 bits from OpenSSL's generator, or `given` when 0 to 2^32-1.
bool pick(int64_t given, uint32_t &out) {
    if (given >= 0 && given <= 0xFFFFFFFFLL) {
        out = static_cast<uint32_t>(given);
        return true;
    }
    // Only -1 asks for a random value; other negative numbers and those above 2^32-1 are errors.
    if (given != -1) return false;
    uint8_t random[4];
    if (RAND_bytes(random, sizeof random) != 1) return false;
    out = static_cast<uint32_t>(random[0] << 24 | random[1] << 16 | random[2] << 8 | random[3]);
    return true;
}

bool set_up_send(SonaRtpSession &s, const SonaRtpConfig &c) {
    const CodecEntry voice = codec_entry(c.codec);
    if (!voice.format || c.codec == SONA_CODEC_SILENCE) return false;
    if (c.payload_type != -1 && !valid_type(c.payload_type)) return false;
    if (c.cn_payload_type != -1 && !valid_type(c.cn_payload_type)) return false;
    // Checked apart from pick(), which would let through values of more than 16 bits.
    if (c.first_sequence < -1 || c.first_sequence > 65535) return false;
    uint32_t sequence = 0;
    if (!pick(c.first_sequence, sequence) || !pick(c.first_timestamp, s.send.timestamp))
        return false;
    s.send.voice = voice;
    s.send.silence = codec_entry(SONA_CODEC_SILENCE);
    s.send.payload_type = c.payload_type == -1 ? voice.format->payload_type : c.payload_type;
    s.send.cn_payload_type = c.cn_payload_type;
    // A random pick has 32 bits and only the low 16 are kept: 0x12345678 becomes 0x5678.
    s.send.sequence = static_cast<uint16_t>(sequence);
    return true;
}

// Fills the table with the default types first and then lays the config's own types over it. The
// order decides clashes: if the voice and noise types are equal, noise wins because it is written
// last.
bool set_up_receive(SonaRtpSession &s, const SonaRtpConfig &c) {
    for (const PayloadFormat &f : all_formats())
        s.receive.types[f.payload_type] = codec_entry(f.codec);
    if (c.codec != 0 && !format_of(c.codec)) return false;
    // Codec 0 names no codec, so the default mapping stands and payload_type is not looked at.
    if (c.codec != 0 && c.payload_type != -1) {
        if (!valid_type(c.payload_type)) return false;
        s.receive.types[c.payload_type] = codec_entry(c.codec);
    }
    if (c.cn_payload_type != -1) {
        if (!valid_type(c.cn_payload_type)) return false;
        s.receive.types[c.cn_payload_type] = codec_entry(SONA_CODEC_SILENCE);
    }
    return true;
}

}  // namespace
}  // namespace sona::rtp

using namespace sona::rtp;

// Clears the whole config and sets -1 where the session should choose for itself: the default
// payload type, and a random SSRC, sequence number and timestamp. Call it before setting fields of
// your own.
extern "C" void sonaRtpInitConfig(SonaRtpConfig *config, int32_t direction, int32_t codec) {
    if (!config) return;
    *config = SonaRtpConfig{};
    config->direction = direction;
    config->codec = codec;
    config->payload_type = -1;
    // Opus has no comfort noise of RFC 3389 at its 48 kHz clock: silence
    // only moves the timestamp on.
    config->cn_payload_type = codec == SONA_CODEC_OPUS ? -1 : SONA_RTP_PT_CN;
    config->ssrc = -1;
    config->first_sequence = -1;
    config->first_timestamp = -1;
    config->srtp_suite = SONA_SRTP_NONE;
}

extern "C" SonaRtpSession *sonaNewRtpSession(const SonaRtpConfig *config) {
    if (!config) return nullptr;
    auto *s = new (std::nothrow) SonaRtpSession;
    if (!s) return nullptr;
    s->direction = config->direction;
    bool ok = pick(config->ssrc, s->ssrc);
    if (ok && config->direction == SONA_RTP_SEND)
        ok = set_up_send(*s, *config);
    else if (ok && config->direction == SONA_RTP_RECEIVE)
        ok = set_up_receive(*s, *config);
    else
        ok = false;
    // Comes last, so no SRTP context is opened for a config that has already been refused. The
    // final argument tells a sender from a receiver.
    if (ok && config->srtp_suite != SONA_SRTP_NONE)
        ok = open_srtp(s->srtp, config->srtp_suite, config->srtp_key,
                       config->direction == SONA_RTP_SEND);
    if (!ok) {
        // Each failure after the allocation ends here, so close_srtp also runs on sessions whose
        // SRTP was not opened.
        sonaDeleteRtpSession(s);
        return nullptr;
    }
    return s;
}

extern "C" void sonaDeleteRtpSession(SonaRtpSession *session) {
    if (!session) return;
    // Must come before the delete, because the SRTP state lives inside the session.
    close_srtp(session->srtp);
    delete session;
}

// Changes one entry of a receiving session's table, replacing whatever was there. Codec 0 is
// accepted without a format, while other codecs must be known to format_of.
extern "C" int32_t sonaRtpSetPayloadType(SonaRtpSession *session, int32_t payload_type,
                                         int32_t codec) {
    if (!session || session->direction != SONA_RTP_RECEIVE || !valid_type(payload_type)) return 0;
    if (codec != 0 && !format_of(codec)) return 0;
    session->receive.types[payload_type] = codec_entry(codec);
    return 1;
}

// The 0 returned for a null session is also a possible SSRC, so it can't serve as an error sign.
extern "C" uint32_t sonaRtpSessionSsrc(const SonaRtpSession *session) {
    return session ? session->ssrc : 0;
}

// Tells RTCP from RTP on a shared port by the second byte, where RTCP has its packet type, such as
// 200 for a sender report. An RTP packet with the marker and type 64 to 95 gives the same bytes
// (128 + 64 = 192), so those types clash; type 96 with the marker gives 224 and is taken as RTP.
extern "C" int32_t sonaRtpIsRtcp(const uint8_t *packet, int32_t length) {
    return packet && length >= 2 && packet[1] >= 192 && packet[1] <= 223 ? 1 : 0;
}
