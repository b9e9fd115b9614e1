// A sending session: Sona packets in, RTP or SRTP packets out.
#include <algorithm>
#include <cstring>

#include "big_endian.hpp"
#include "packet/format.hpp"
#include "session.hpp"

namespace sona::rtp {
namespace {

// Writes the 12-byte fixed header from the current send state without changing that state.
// payload_type must be 0 to 127, as the top bit of byte 1 is the marker: type 96 with the marker
// gives 0xE0.
void write_header(uint8_t *rtp, const SendState &send, int32_t payload_type, bool marker,
                  uint32_t ssrc) {
    rtp[0] = 0x80;  // version 2, no padding, no extension, no CSRC
    rtp[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | payload_type);
    store_be<uint16_t>(rtp + 2, send.sequence);
    store_be<uint32_t>(rtp + 4, send.timestamp);
    store_be<uint32_t>(rtp + 8, ssrc);
}

// The header of a Sona packet without a key, from its first byte.
int32_t sona_header_bytes(uint8_t first) {
    return packet::framing(packet::Protection::none, (first & SONA_PACKET_SEQUENCE) != 0).header;
}

}  // namespace
}  // namespace sona::rtp

using namespace sona::rtp;

// Turns one Sona packet into one RTP packet. Send state moves on only after success, so a failed
// call may be repeated with the same sequence number and timestamp. The two buffers must not
// overlap: the header goes into rtp before the payload is copied.
extern "C" SonaRtpStatus sonaRtpFromSona(SonaRtpSession *session, const uint8_t *packet,
                                         int32_t length, int64_t now_us, uint8_t *rtp,
                                         int32_t capacity, int32_t *rtp_length) {
    if (!session || session->direction != SONA_RTP_SEND || !packet || !rtp || !rtp_length ||
        length < 0 || capacity < 0)
        return SONA_RTP_BAD_ARGUMENT;
    if (length < 1) return SONA_RTP_SHORT;
    SendState &send = session->send;
    const uint8_t first = packet[0];
    if (first & SONA_PACKET_SIGNED) return SONA_RTP_NOT_CONVERTIBLE;
    const int32_t header = sona_header_bytes(first);
    if (length < header) return SONA_RTP_SHORT;
    const int32_t codec = first & SONA_PACKET_CODEC_MASK;
    const std::span<const uint8_t> payload(packet + header, static_cast<size_t>(length - header));
    // A session carries one voice codec, fixed when it is made, with silence as the only other
    // codec let through.
    if (codec != SONA_CODEC_SILENCE && codec != send.voice.codec) return SONA_RTP_NOT_CONVERTIBLE;
    const int32_t samples =
        sona_payload_samples(codec == SONA_CODEC_SILENCE ? send.silence : send.voice, payload);
    if (samples < 0) return SONA_RTP_BAD_PAYLOAD;
    // Silence counts samples at the voice's rate, on the voice's clock.
    const uint32_t ticks = timestamp_ticks(send.voice, samples);

    if (codec == SONA_CODEC_SILENCE && send.cn_payload_type < 0) {
        // Without a noise type nothing is sent. The timestamp still moves on, but no sequence
        // number is used, so the receiver sees a pause and not a lost packet. A length of 0 with
        // SONA_RTP_OK tells the caller this.
        sonaRtpSkip(session, samples);
        *rtp_length = 0;
        return SONA_RTP_OK;
    }
    // The RTP payload: comfort noise is one level byte; DVI4 has a reserved
    // fourth header byte; every other format is Sona's payload as it is.
    int32_t rtp_payload = static_cast<int32_t>(payload.size());
    if (codec == SONA_CODEC_SILENCE) rtp_payload = 1;
    if (codec == SONA_CODEC_ADPCM) rtp_payload += kDvi4HeaderBytes - kSonaAdpcmHeaderBytes;
    const int32_t tag = session->srtp.rtp_tag;
    // The SRTP tag is appended in place, so its room is checked up front: 160 payload bytes with a
    // 10-byte tag need 12 + 160 + 10 = 182.
    if (capacity < kHeaderBytes + rtp_payload + tag) return SONA_RTP_NO_ROOM;
    if (kHeaderBytes + rtp_payload + tag > SONA_RTP_MAX_PACKET_BYTES) return SONA_RTP_TOO_LONG;

    const bool voice = codec != SONA_CODEC_SILENCE;
    write_header(rtp, send, voice ? send.payload_type : send.cn_payload_type,
                 voice && send.marker_pending, session->ssrc);
    uint8_t *out = rtp + kHeaderBytes;
    if (!voice) {
        out[0] = noise_level_dbov(sona_state.noise_level);
    } else if (codec == SONA_CODEC_ADPCM) {
        std::memcpy(out, payload.data(), kSonaAdpcmHeaderBytes);
        // Fills the reserved byte between the header and the samples, which is why the payload is
        // copied in two parts.
        out[kSonaAdpcmHeaderBytes] = 0;
        std::memcpy(out + kDvi4HeaderBytes, payload.data() + kSonaAdpcmHeaderBytes,
                    payload.size() - kSonaAdpcmHeaderBytes);
    } else {
        std::memcpy(out, payload.data(), payload.size());
    }
    int32_t total = kHeaderBytes + rtp_payload;
    if (session->srtp.ctx) {
        // total goes in as the plain packet length and comes back with the length after
        // protection.
        const SonaRtpStatus status = status_of(srtp_protect(session->srtp.ctx, rtp, &total));
        if (status != SONA_RTP_OK)
            return status == SONA_RTP_REPLAYED ? SONA_RTP_SRTP_FAILED : status;
    }
    // Kept before the timestamp moves on, so last_timestamp and last_us describe the same packet,
    // the one just written.
    send.last_timestamp = send.timestamp;
    send.last_us = now_us;
    send.sent_any = true;
    // Wraps from 65535 to 0; the unsigned timestamp below wraps in the same way at 2^32.
    send.sequence = static_cast<uint16_t>(send.sequence + 1);
    send.timestamp += ticks;
    // The first voice packet after noise carries the marker, which tells the receiver that a talk
    // spurt begins.
    send.marker_pending = !voice;
    send.packets += 1;
    // Counts payload bytes only, without the header or the SRTP tag.
    send.octets += static_cast<uint32_t>(rtp_payload);
    *rtp_length = total;
    return SONA_RTP_OK;
}

// Accounts for time in which no packet is sent: the timestamp moves by that many samples and the
// next voice packet gets the marker. The sequence number stays, as no packet is missing.
extern "C" void sonaRtpSkip(SonaRtpSession *session, int32_t samples) {
    if (!session || session->direction != SONA_RTP_SEND || samples <= 0) return;
    session->send.timestamp += timestamp_ticks(session->send.voice, samples);
    session->send.marker_pending = true;
}
