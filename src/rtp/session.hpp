// The RTP session record behind SonaRtpSession, shared by the sending,
// receiving and RTCP calls.
#pragma once

#include <array>
#include <cstdint>

#include "payload_format.hpp"
#include "sample_rate.hpp"
#include "sona_rtp.h"
#include "srtp_context.hpp"

namespace sona::rtp {

inline constexpr int32_t kHeaderBytes = 12;
// Comfort noise before any voice packet stands for this many samples.
inline constexpr int32_t kFirstNoiseSamples = samples_of_ms(20);

// What a sending session has sent.
struct SendState {
    CodecEntry voice;
    CodecEntry silence;
    int32_t payload_type = 0;
    int32_t cn_payload_type = SONA_RTP_PT_CN;
    uint16_t sequence = 0;   // of the next packet
    uint32_t timestamp = 0;  // of the next packet
    bool marker_pending = true;
    bool sent_any = false;
    uint32_t packets = 0;
    uint32_t octets = 0;          // payload bytes, as sender reports count them
    uint32_t last_timestamp = 0;  // of the last packet sent
    int64_t last_us = 0;          // when it was sent
};

// The peer's stream as a receiver follows it (RFC 3550, appendix A.1 and A.8).
struct ReceiveState {
    std::array<CodecEntry, 128> types{};  // codec 0: not mapped
    bool active = false;
    uint32_t ssrc = 0;
    uint16_t max_sequence = 0;
    uint32_t cycles = 0;  // sequence wraps, times 65536
    uint32_t base_sequence = 0;
    uint32_t received = 0;
    uint32_t expected_prior = 0;
    uint32_t received_prior = 0;
    uint32_t transit = 0;
    uint32_t jitter_q4 = 0;    // interarrival jitter in timestamp units, times 16
    uint16_t sona_offset = 0;  // added to RTP sequence numbers for the Sona packets
    int32_t last_samples = kFirstNoiseSamples;  // of the last voice packet, for comfort noise
    // The peer's last sender report, echoed in ours (LSR and DLSR).
    bool have_sender_report = false;
    uint32_t sender_report_ssrc = 0;
    uint32_t sender_report_ntp = 0;  // the middle 32 bits of its NTP time
    int64_t sender_report_us = 0;    // when it arrived
    // The playout buffer's counts at our last report, for the fraction lost.
    int64_t stats_expected_prior = 0;
    int64_t stats_received_prior = 0;
};

// A time in microseconds counted in units of an RTP clock, modulo 2^32;
// The clocks are multiples of 8000 Hz: 8 units per 1000 us at 8000, 48 at 48000.
inline uint32_t timestamp_units(int64_t us, const CodecEntry &codec) {
    return static_cast<uint32_t>(us * codec.clock_factor / 125);
}

}  // namespace sona::rtp

struct SonaRtpSession {
    int32_t direction = 0;
    uint32_t ssrc = 0;
    sona::rtp::SendState send;
    sona::rtp::ReceiveState receive;
    sona::rtp::SrtpContext srtp;
    // Where an arriving SRTP packet is opened, so that a refused one leaves
    // the caller's bytes alone.
    std::array<uint8_t, SONA_RTP_MAX_PACKET_BYTES> scratch{};
};
