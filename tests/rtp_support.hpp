// Helpers of the RTP tests: Sona packets of a codec, and sessions with
// fixed SSRC, sequence numbers and timestamps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sona.h"
#include "sona_rtp.h"
#include "support/signals.hpp"

namespace sona::test {

using Bytes = std::vector<uint8_t>;

// Sona packets of `count` blocks of speech, made without a key.
inline std::vector<Bytes> sona_packets(int codec, int count, int block = 0) {
    SonaEncState *enc = sonaNewEncState();
    const int frame = sonaEncStateSetCodec(enc, codec);
    if (block == 0) block = codec == SONA_CODEC_OPUS ? 160 : frame > 0 ? frame : 160;
    const auto speech = speech_like(0.05 + count * block / 8000.0);
    std::vector<Bytes> packets;
    for (int i = 0; i < count; ++i) {
        Bytes p(SONA_MAX_PACKET_BYTES * 2);
        const int n = sonaPacketEncode(p.data(), block, speech.data() + i * block,
                                       static_cast<int32_t>(p.size()), nullptr, enc);
        p.resize(static_cast<size_t>(n));
        packets.push_back(p);
    }
    sonaDeleteEncState(enc);
    return packets;
}

// A Sona silence packet standing for `count` samples, with a sequence number.
inline Bytes silence_packet(uint16_t sequence, int16_t count) {
    return {static_cast<uint8_t>(SONA_CODEC_SILENCE | SONA_PACKET_SEQUENCE),
            static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
            static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
}

struct SessionDeleter {
    void operator()(SonaRtpSession *s) const { sonaDeleteRtpSession(s); }
};
// A session owned for a test (sona::RtpSession is tested on its own).
using Session = std::unique_ptr<SonaRtpSession, SessionDeleter>;

inline Session make(const SonaRtpConfig &c) { return Session(sonaNewRtpSession(&c)); }

inline uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t *p) { return uint32_t{be16(p)} << 16 | be16(p + 2); }

inline SonaRtpConfig fixed_config(int direction, int codec, uint32_t ssrc = 0x11223344,
                                  int suite = SONA_SRTP_NONE, const uint8_t *key = nullptr) {
    SonaRtpConfig c;
    sonaRtpInitConfig(&c, direction, codec);
    c.ssrc = ssrc;
    c.first_sequence = 1000;
    c.first_timestamp = 5000;
    c.srtp_suite = suite;
    if (key)
        for (int i = 0; i < sonaSrtpKeyBytes(suite); ++i) c.srtp_key[i] = key[i];
    return c;
}

// Converts one Sona packet; an empty result when it was refused.
inline Bytes to_rtp(SonaRtpSession *s, const Bytes &packet, int64_t now_us = 0) {
    Bytes rtp(SONA_RTP_MAX_PACKET_BYTES);
    int32_t n = 0;
    if (sonaRtpFromSona(s, packet.data(), static_cast<int32_t>(packet.size()), now_us, rtp.data(),
                        static_cast<int32_t>(rtp.size()), &n) != SONA_RTP_OK)
        return {};
    rtp.resize(static_cast<size_t>(n));
    return rtp;
}

struct Received {
    SonaRtpStatus status = SONA_RTP_BAD_ARGUMENT;
    Bytes packet;
    SonaRtpPacketInfo info{};
};

inline Received from_rtp(SonaRtpSession *s, const Bytes &rtp, int64_t arrival_us = 0) {
    Received r;
    r.packet.resize(SONA_RTP_MAX_PACKET_BYTES);
    int32_t n = 0;
    r.status = sonaRtpToSona(s, rtp.data(), static_cast<int32_t>(rtp.size()), arrival_us,
                             r.packet.data(), static_cast<int32_t>(r.packet.size()), &n, &r.info);
    r.packet.resize(r.status == SONA_RTP_OK ? static_cast<size_t>(n) : 0);
    return r;
}

}  // namespace sona::test
