// A receiving session: RTP or SRTP packets in, Sona packets out.
#include <cstring>

#include "big_endian.hpp"
#include "packet/format.hpp"
#include "session.hpp"

namespace sona::rtp {
namespace {

// The Sona packets made carry a sequence number and no key.
constexpr int32_t kSonaHeaderBytes = packet::framing(packet::Protection::none, true).header;
constexpr uint16_t kMaxDropout = 3000;
constexpr uint16_t kMaxMisorder = 100;

// Where the payload of an RTP packet starts, or a refusal; the header is
// the same, in the clear, in SRTP.
struct Layout {
    SonaRtpStatus status = SONA_RTP_OK;
    int32_t header = kHeaderBytes;
};

Layout read_layout(const uint8_t *rtp, int32_t length) {
    Layout l;
    if (length < kHeaderBytes) return {SONA_RTP_SHORT};
    // What nearly every sender sends: version 2 with no padding, extension or CSRC.
    if (rtp[0] == 0x80) [[likely]]
        return l;
    if (rtp[0] >> 6 != 2) return {SONA_RTP_BAD_VERSION};
    l.header += 4 * (rtp[0] & 0x0F);
    if (rtp[0] & 0x10) {
        if (length < l.header + 4) return {SONA_RTP_SHORT};
        l.header += 4 + 4 * load_be<uint16_t>(rtp + l.header + 2);
    }
    if (length < l.header) return {SONA_RTP_SHORT};
    return l;
}

// Padding's length is the last byte of the packet in the clear.
bool padded(const uint8_t *rtp) { return (rtp[0] & 0x20) != 0; }

// The Sona payload length an RTP payload of `size` bytes gives, -1 when a
// payload of that size is never valid. Content is checked after decryption.
int32_t sona_payload_size(int32_t codec, int32_t size) {
    if (codec == SONA_CODEC_SILENCE) return size >= 1 ? packet::kSilencePayloadBytes : -1;
    if (codec == SONA_CODEC_ADPCM)
        return size > kDvi4HeaderBytes ? size - (kDvi4HeaderBytes - kSonaAdpcmHeaderBytes) : -1;
    return size > 0 ? size : -1;
}

// The sequence counts of RFC 3550 A.1, started again at `sequence`.
void restart_counts(ReceiveState &r, uint16_t sequence) {
    r.base_sequence = sequence;
    r.max_sequence = sequence;
    r.cycles = 0;
    r.received = 0;
    r.expected_prior = 0;
    r.received_prior = 0;
}

// RFC 3550 A.1 without the probation: a jump beyond the dropout restarts
// the counts at once (a receiver that refused it would only lose packets).
void count_sequence(ReceiveState &r, uint16_t sequence) {
    const auto delta = static_cast<uint16_t>(sequence - r.max_sequence);
    if (delta < kMaxDropout) {
        if (sequence < r.max_sequence) r.cycles += 65536;
        r.max_sequence = sequence;
    } else if (delta <= 65535 - kMaxMisorder) {
        restart_counts(r, sequence);
    }
    r.received += 1;
}

// RFC 3550 A.8, in integers: the jitter is kept times 16.
void count_jitter(ReceiveState &r, uint32_t transit) {
    const auto d = static_cast<int32_t>(transit - r.transit);
    const uint32_t magnitude = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
    r.jitter_q4 += magnitude - ((r.jitter_q4 + 8) >> 4);
    r.transit = transit;
}

// Opens an SRTP packet in the session's scratch buffer, so that a refused
// one leaves the caller's bytes alone; `length` becomes its length in the clear.
SonaRtpStatus open_in_scratch(SonaRtpSession &session, const uint8_t *rtp, int32_t &length) {
    int32_t clear_length = length;
    std::memcpy(session.scratch.data(), rtp, static_cast<size_t>(length));
    const SonaRtpStatus status =
        status_of(srtp_unprotect(session.srtp.ctx, session.scratch.data(), &clear_length));
    length = clear_length;
    return status;
}

void write_sona_header(uint8_t *out, int32_t codec, uint16_t sequence) {
    packet::write_plain_header(out, static_cast<uint8_t>(codec), packet::Protection::none, true,
                               sequence);
}

// The Sona payload of an accepted RTP payload, at `out`.
void write_payload(int32_t codec, const uint8_t *payload, int32_t size, int32_t samples,
                   uint8_t *out) {
    if (codec == SONA_CODEC_SILENCE) {
        put_be16(out, static_cast<uint16_t>(samples));
    } else if (codec == SONA_CODEC_ADPCM) {
        std::memcpy(out, payload, kSonaAdpcmHeaderBytes);
        std::memcpy(out + kSonaAdpcmHeaderBytes, payload + kDvi4HeaderBytes,
                    static_cast<size_t>(size - kDvi4HeaderBytes));
    } else {
        std::memcpy(out, payload, static_cast<size_t>(size));
    }
}

}  // namespace
}  // namespace sona::rtp

using namespace sona::rtp;
using sona::load_be;

extern "C" SonaRtpStatus sonaRtpToSona(SonaRtpSession *session, const uint8_t *rtp, int32_t length,
                                       int64_t arrival_us, uint8_t *packet, int32_t capacity,
                                       int32_t *packet_length, SonaRtpPacketInfo *info) {
    if (!session || session->direction != SONA_RTP_RECEIVE || !rtp || !packet || !packet_length ||
        length < 0 || capacity < 0)
        return SONA_RTP_BAD_ARGUMENT;
    if (length > SONA_RTP_MAX_PACKET_BYTES) return SONA_RTP_TOO_LONG;
    const Layout layout = read_layout(rtp, length);
    if (layout.status != SONA_RTP_OK) return layout.status;
    ReceiveState &r = session->receive;
    const CodecEntry entry = r.types[rtp[1] & 0x7F];
    const int32_t codec = entry.codec;
    if (!entry.format) return SONA_RTP_UNKNOWN_PAYLOAD_TYPE;
    const int32_t tag = session->srtp.rtp_tag;
    if (length < layout.header + tag) return SONA_RTP_SHORT;
    // Sizes first, before SRTP moves its replay window (padding aside,
    // whose length is only known in the clear).
    int32_t sona_size = sona_payload_size(codec, length - layout.header - tag);
    if (sona_size < 0) return padded(rtp) ? SONA_RTP_SHORT : SONA_RTP_BAD_PAYLOAD;
    if (capacity < kSonaHeaderBytes + sona_size) return SONA_RTP_NO_ROOM;

    const uint8_t *clear = rtp;
    int32_t clear_length = length;
    if (session->srtp.ctx) {
        const SonaRtpStatus status = open_in_scratch(*session, rtp, clear_length);
        if (status != SONA_RTP_OK) return status;
        clear = session->scratch.data();
    }
    if (padded(rtp)) [[unlikely]] {
        const int32_t padding = clear[clear_length - 1];
        if (padding == 0 || padding > clear_length - layout.header) return SONA_RTP_BAD_PAYLOAD;
        clear_length -= padding;
        sona_size = sona_payload_size(codec, clear_length - layout.header);
        if (sona_size < 0) return SONA_RTP_BAD_PAYLOAD;
    }
    const uint8_t *payload = clear + layout.header;
    const int32_t payload_size = clear_length - layout.header;
    const auto sequence = load_be<uint16_t>(clear + 2);
    const auto timestamp = load_be<uint32_t>(clear + 4);
    const uint32_t ssrc = load_be<uint32_t>(clear + 8);
    const bool new_stream = !r.active || ssrc != r.ssrc;
    int32_t samples = 0;
    if (codec == SONA_CODEC_SILENCE) {
        samples = new_stream ? kFirstNoiseSamples : r.last_samples;  // as the last voice packet
    } else if (codec == SONA_CODEC_ADPCM) {
        samples = 2 * (payload_size - kDvi4HeaderBytes);
    } else {
        samples = sona_payload_samples(entry, {payload, static_cast<size_t>(payload_size)});
        if (samples < 0) return SONA_RTP_BAD_PAYLOAD;
    }

    // Accepted: the stream's counts move on.
    const uint32_t transit = timestamp_units(arrival_us, entry) - timestamp;
    if (new_stream) [[unlikely]] {
        // Sona sequence numbers run on across a change of sender.
        const auto next = static_cast<uint16_t>(r.max_sequence + r.sona_offset + 1);
        r.sona_offset = r.active ? static_cast<uint16_t>(next - sequence) : 0;
        r.ssrc = ssrc;
        r.active = true;
        restart_counts(r, sequence);
        r.received = 1;
        r.jitter_q4 = 0;
        r.transit = transit;
    } else {
        count_sequence(r, sequence);
        count_jitter(r, transit);
    }
    r.last_samples = samples;  // comfort noise keeps it

    *packet_length = kSonaHeaderBytes + sona_size;
    if (info) {
        // From the header again: fewer values to carry through the counts.
        info->ssrc = load_be<uint32_t>(rtp + 8);
        info->timestamp = load_be<uint32_t>(rtp + 4);
        info->sequence = load_be<uint16_t>(rtp + 2);
        info->payload_type = rtp[1] & 0x7F;
        info->codec = codec;
        info->marker = rtp[1] >> 7;
        info->new_stream = new_stream ? 1 : 0;
        info->samples = samples;
        info->noise_level = codec == SONA_CODEC_SILENCE ? noise_amplitude(payload[0]) : -1;
    }
    // The packet last, with nothing left to keep across it.
    write_sona_header(packet, codec, static_cast<uint16_t>(sequence + r.sona_offset));
    write_payload(codec, payload, payload_size, samples, packet + kSonaHeaderBytes);
    return SONA_RTP_OK;
}
