// RTCP sender and receiver reports (RFC 3550): written from the sessions and
// a playout buffer's counters, read from the peer for the round-trip time
// and the peer's loss; SRTCP when the sessions use SRTP.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "big_endian.hpp"
#include "session.hpp"

namespace sona::rtp {
namespace {

constexpr uint8_t kSenderReport = 200;
constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kSourceDescription = 202;
constexpr uint8_t kBye = 203;
constexpr int32_t kReportBlockBytes = 24;
constexpr int32_t kCnameBytes = 13;  // "sona-" and eight hex digits
// SDES: header, SSRC, CNAME item (type, length, text), end, padded to a word.
constexpr int32_t kSdesBytes = (4 + 4 + 2 + kCnameBytes + 1 + 3) / 4 * 4;
constexpr int64_t kNtpEpochOffset = 2208988800;  // seconds from 1900 to 1970

// NTP time of a microsecond count since 1970: seconds in the high word,
// the fraction of a second in the low one.
uint64_t ntp_time(int64_t us) {
    int64_t seconds = us / 1000000, micros = us % 1000000;
    // Division truncates toward zero, so a time before 1970 leaves negative micros: -1 us becomes
    // second -1 and 999999 micros.
    if (micros < 0) {
        micros += 1000000;
        seconds -= 1;
    }
    // Micros stay below 2^20, so the shift by 32 fits in 64 bits; 500000 gives 0x80000000, half a
    // second.
    const auto fraction = static_cast<uint64_t>((static_cast<uint64_t>(micros) << 32) / 1000000);
    return static_cast<uint64_t>(seconds + kNtpEpochOffset) << 32 | fraction;
}

// The middle 32 bits of an NTP time, in 1/65536 s: what LSR and DLSR count.
uint32_t ntp_middle(uint64_t ntp) { return static_cast<uint32_t>(ntp >> 16); }

// Converts an interval to the 1/65536 s units of DLSR: 1500000 us gives 98304. An interval that is
// zero or negative, as when the clock stepped back, gives 0.
uint32_t short_ntp_units(int64_t us) {
    return us <= 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(us) * 65536 / 1000000);
}

// The first byte holds version 2 in its top bits, no padding, and the count in its low five. The
// length field is in 32-bit words less one, so `bytes` must be a multiple of 4: 28 bytes are
// written as 6.
void write_rtcp_header(uint8_t *p, int32_t count, uint8_t type, int32_t bytes) {
    p[0] = static_cast<uint8_t>(0x80 | count);
    p[1] = type;
    store_be<uint16_t>(p + 2, static_cast<uint16_t>(bytes / 4 - 1));
}

// The loss figures of a report block and the counts they move on to.
struct Loss {
    uint8_t fraction = 0;
    int32_t cumulative = 0;
    // Carried back to the caller, which stores them as the next report's priors only once the
    // packet is complete.
    int64_t expected = 0, received = 0;
};

// The cumulative figure covers the whole stream, the fraction only the interval since the priors.
// With 1000 expected and 990 received, after 900 and 895, the cumulative loss is 10 and the
// interval lost 5 of 100, a fraction of 5 * 256 / 100 = 12. Duplicates can push received above
// expected: the cumulative loss then goes negative and the fraction stays 0. An interval lost
// entirely would give 256, hence the cap at 255.
Loss loss_since(int64_t expected, int64_t received, int64_t expected_prior,
                int64_t received_prior) {
    Loss l;
    l.expected = expected;
    l.received = received;
    l.cumulative =
        static_cast<int32_t>(std::clamp<int64_t>(expected - received, -0x800000, 0x7FFFFF));
    const int64_t expected_interval = expected - expected_prior;
    const int64_t lost_interval = expected_interval - (received - received_prior);
    if (expected_interval > 0 && lost_interval > 0)
        l.fraction =
            static_cast<uint8_t>(std::min<int64_t>(255, (lost_interval << 8) / expected_interval));
    return l;
}

void write_report_block(uint8_t *p, const ReceiveState &r, const Loss &loss, int64_t now_us) {
    store_be<uint32_t>(p, r.ssrc);
    p[4] = loss.fraction;
    // Keeps the low 24 bits in two's complement, so -1 goes out as FFFFFF.
    const auto cumulative = static_cast<uint32_t>(loss.cumulative) & 0xFFFFFF;
    p[5] = static_cast<uint8_t>(cumulative >> 16);
    p[6] = static_cast<uint8_t>(cumulative >> 8);
    p[7] = static_cast<uint8_t>(cumulative);
    // cycles grows in steps of 65536, so the sum has the wrap count in its high half and the
    // sequence number in its low half.
    store_be<uint32_t>(p + 8, r.cycles + r.max_sequence);
    store_be<uint32_t>(p + 12, r.jitter_q4 >> 4);
    // The stored sender report is echoed only if it came from the stream this block is about;
    // otherwise LSR and DLSR are both 0, which tells the peer there is none to measure from.
    const bool echo = r.have_sender_report && r.sender_report_ssrc == r.ssrc;
    store_be<uint32_t>(p + 16, echo ? r.sender_report_ntp : 0);
    store_be<uint32_t>(p + 20, echo ? short_ntp_units(now_us - r.sender_report_us) : 0);
}

struct Parsed {
    SonaRtpStatus status = SONA_RTP_OK;
    SonaRtcpInfo info{};
    bool sender_report = false;
    uint32_t sender_report_ntp = 0;
};

// A report block, if it is the one wanted: about `ours`, or the first when
// ours is not known.
void read_report_block(const uint8_t *p, const SonaRtpSession *sender, uint32_t now_middle,
                       SonaRtcpInfo &info) {
    // The first fitting block wins; later ones, in this or a following report, are passed over.
    if (info.has_report || (sender && load_be<uint32_t>(p) != sender->ssrc)) return;
    info.has_report = 1;
    info.fraction_lost = p[4] / 256.0;
    const uint32_t cumulative = uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
    info.cumulative_lost = static_cast<int32_t>(cumulative << 8) >> 8;  // 24-bit signed
    info.highest_sequence = load_be<uint32_t>(p + 8);
    info.jitter = load_be<uint32_t>(p + 12);
    const uint32_t lsr = load_be<uint32_t>(p + 16), dlsr = load_be<uint32_t>(p + 20);
    if (lsr != 0) {
        // Now, less when our report left, less how long the peer held it. Unsigned subtraction
        // survives the wrap of the 16-bit seconds, and the signed cast lets a slightly negative
        // result from rounding become 0. A difference of 32768 gives 500000 us.
        const auto rtt = static_cast<int32_t>(now_middle - lsr - dlsr);
        info.has_rtt = 1;
        info.rtt_us = rtt <= 0 ? 0 : int64_t{rtt} * 1000000 / 65536;
    }
}

// Walks the packets of a compound by their length fields, skipping over types it does not read.
// Each refusal returns a fresh Parsed, so nothing gathered before the damage reaches the caller.
Parsed parse_compound(const uint8_t *p, int32_t length, const SonaRtpSession *sender,
                      int64_t now_us) {
    Parsed out;
    const uint32_t now_middle = ntp_middle(ntp_time(now_us));
    int32_t at = 0;
    while (at < length) {
        if (length - at < 4) return {SONA_RTP_SHORT};
        const uint8_t *h = p + at;
        if (h[0] >> 6 != 2) return {SONA_RTP_BAD_VERSION};
        const int32_t count = h[0] & 0x1F;
        // At least 4 even for a zero length field, so the walk always advances.
        const int32_t bytes = 4 * (load_be<uint16_t>(h + 2) + 1);
        if (bytes > length - at) return {SONA_RTP_SHORT};
        int32_t body = bytes;
        if (h[0] & 0x20) {
            // Padding ends the compound packet.
            if (at + bytes != length || h[bytes - 1] == 0 || h[bytes - 1] > bytes - 4)
                return {SONA_RTP_BAD_PAYLOAD};
            body -= h[bytes - 1];
        }
        // Report blocks follow the 4-byte header and the SSRC, and in a sender report 20 more
        // bytes of sender information.
        const int32_t blocks_at = h[1] == kSenderReport ? 28 : 8;
        if (h[1] == kSenderReport || h[1] == kReceiverReport) {
            // Checked against the length without padding. Even with a count of 0 this guarantees
            // the 28 bytes of a sender report that are read below.
            if (body < blocks_at + count * kReportBlockBytes) return {SONA_RTP_BAD_PAYLOAD};
            if (!out.info.ssrc) out.info.ssrc = load_be<uint32_t>(h + 4);
            for (int32_t i = 0; i < count; ++i)
                read_report_block(h + blocks_at + i * kReportBlockBytes, sender, now_middle,
                                  out.info);
        }
        // The first sender report supplies the SSRC even if a receiver report came earlier, so the
        // SSRC stored with its NTP time is its own.
        if (h[1] == kSenderReport && !out.sender_report) {
            out.sender_report = true;
            out.info.ssrc = load_be<uint32_t>(h + 4);
            out.info.sender_report = 1;
            out.sender_report_ntp = ntp_middle(load_be<uint64_t>(h + 8));
            out.info.packets_sent = load_be<uint32_t>(h + 20);
            out.info.octets_sent = load_be<uint32_t>(h + 24);
        }
        if (h[1] == kBye) out.info.bye = 1;
        at += bytes;
    }
    if (length == 0) return {SONA_RTP_SHORT};
    return out;
}

}  // namespace
}  // namespace sona::rtp

using namespace sona::rtp;
using sona::store_be;

// Writes one report, with at most one block about the received stream, and then a source
// description. Until a packet has been sent there is nothing to say of sending, so a receiver
// report takes the sender report's place.
extern "C" SonaRtpStatus sonaRtcpWrite(SonaRtpSession *sender, SonaRtpSession *receiver,
                                       const SonaPlayoutStats *stats, int64_t now_us, uint8_t *rtcp,
                                       int32_t capacity, int32_t *rtcp_length) {
    if (!sender || sender->direction != SONA_RTP_SEND || !rtcp || !rtcp_length || capacity < 0 ||
        (receiver && receiver->direction != SONA_RTP_RECEIVE))
        return SONA_RTP_BAD_ARGUMENT;
    const SendState &send = sender->send;
    const bool block = receiver && receiver->receive.active;
    const int32_t report_bytes = (send.sent_any ? 28 : 8) + (block ? kReportBlockBytes : 0);
    const int32_t trailer = sender->srtp.suite ? sender->srtp.suite->rtcp_trailer : 0;
    // Room for everything, the SRTCP trailer included, is checked before the first byte is
    // written. A sender report with a block takes 52 bytes and the description 24.
    if (capacity < report_bytes + kSdesBytes + trailer) return SONA_RTP_NO_ROOM;

    uint8_t *p = rtcp;
    write_rtcp_header(p, block ? 1 : 0, send.sent_any ? kSenderReport : kReceiverReport,
                      report_bytes);
    store_be<uint32_t>(p + 4, sender->ssrc);
    int32_t at = 8;
    if (send.sent_any) {
        // The RTP timestamp of now, on from the last packet sent.
        const int64_t elapsed_us = std::max<int64_t>(0, now_us - send.last_us);
        // The NTP time and RTP timestamp must name the same instant, since the peer uses the pair
        // to relate the two clocks.
        const uint32_t ticks = timestamp_units(elapsed_us, send.voice);
        store_be<uint64_t>(p + 8, ntp_time(now_us));
        store_be<uint32_t>(p + 16, send.last_timestamp + ticks);
        store_be<uint32_t>(p + 20, send.packets);
        store_be<uint32_t>(p + 24, send.octets);
        at = 28;
    }
    Loss loss;
    if (block) {
        const ReceiveState &r = receiver->receive;
        // Counts both ends and spans wraps: base 65530, highest 5 and cycles 65536 give 12
        // packets.
        const int64_t expected = int64_t{r.cycles} + r.max_sequence - r.base_sequence + 1;
        // The playout buffer's counters and the session's own have separate priors, so that an
        // interval is never taken between two different counts.
        loss = stats ? loss_since(stats->packets_received + stats->packets_lost,
                                  stats->packets_received, r.stats_expected_prior,
                                  r.stats_received_prior)
                     : loss_since(expected, r.received, r.expected_prior, r.received_prior);
        write_report_block(p + at, r, loss, now_us);
        at += kReportBlockBytes;
    }
    uint8_t *sdes = p + at;
    // The zeros also serve as the end marker after the CNAME and as padding.
    std::memset(sdes, 0, kSdesBytes);
    write_rtcp_header(sdes, 1, kSourceDescription, kSdesBytes);
    store_be<uint32_t>(sdes + 4, sender->ssrc);
    sdes[8] = 1;  // CNAME
    sdes[9] = kCnameBytes;
    char cname[kCnameBytes + 1];
    std::snprintf(cname, sizeof cname, "sona-%08x", static_cast<unsigned>(sender->ssrc));
    std::memcpy(sdes + 10, cname, kCnameBytes);
    int32_t total = at + kSdesBytes;
    // Encrypts in place and raises `total` by what it appends.
    if (sender->srtp.ctx &&
        status_of(srtp_protect_rtcp(sender->srtp.ctx, rtcp, &total)) != SONA_RTP_OK)
        return SONA_RTP_SRTP_FAILED;
    // The priors move only now, so a report that failed to encrypt leaves its interval to be
    // covered by the next one.
    if (block) {
        ReceiveState &r = receiver->receive;
        if (stats) {
            r.stats_expected_prior = loss.expected;
            r.stats_received_prior = loss.received;
        } else {
            r.expected_prior = static_cast<uint32_t>(loss.expected);
            r.received_prior = static_cast<uint32_t>(loss.received);
        }
    }
    *rtcp_length = total;
    return SONA_RTP_OK;
}

extern "C" SonaRtpStatus sonaRtcpRead(SonaRtpSession *receiver, const SonaRtpSession *sender,
                                      const uint8_t *rtcp, int32_t length, int64_t now_us,
                                      SonaRtcpInfo *info) {
    if (!receiver || receiver->direction != SONA_RTP_RECEIVE || !rtcp || length < 0 ||
        (sender && sender->direction != SONA_RTP_SEND))
        return SONA_RTP_BAD_ARGUMENT;
    if (length > SONA_RTP_MAX_PACKET_BYTES) return SONA_RTP_TOO_LONG;
    if (length < 8) return SONA_RTP_SHORT;
    if (!sonaRtpIsRtcp(rtcp, length)) return SONA_RTP_BAD_PAYLOAD;
    const uint8_t *clear = rtcp;
    int32_t clear_length = length;
    // Decryption works in place, so it runs on a copy and the caller's packet stays as it was.
    if (receiver->srtp.ctx) {
        std::memcpy(receiver->scratch.data(), rtcp, static_cast<size_t>(length));
        const SonaRtpStatus status = status_of(
            srtp_unprotect_rtcp(receiver->srtp.ctx, receiver->scratch.data(), &clear_length));
        if (status != SONA_RTP_OK) return status;
        clear = receiver->scratch.data();
    }
    const Parsed parsed = parse_compound(clear, clear_length, sender, now_us);
    if (parsed.status != SONA_RTP_OK) return parsed.status;
    // Kept for the next sonaRtcpWrite, which echoes the NTP time and the delay since this arrival.
    if (parsed.sender_report) {
        ReceiveState &r = receiver->receive;
        r.have_sender_report = true;
        r.sender_report_ssrc = parsed.info.ssrc;
        r.sender_report_ntp = parsed.sender_report_ntp;
        r.sender_report_us = now_us;
    }
    if (info) *info = parsed.info;
    return SONA_RTP_OK;
}
