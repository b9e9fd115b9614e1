// The RTP parsers on arbitrary bytes. The input is a series of records,
// each a mode byte, a length and that many bytes:
//   mode 0: an RTP packet for a plain receiving session;
//   mode 1: an RTP packet that the target protects itself with SRTP (so that
//           it gets past authentication), then may damage one bit of, for an
//           SRTP receiving session; the same packet is also offered again;
//   mode 2: a Sona packet for a plain sending session;
//   mode 3: an RTCP packet for the plain receiving session;
//   mode 4: an SRTCP report the target writes, with one bit maybe changed;
//   mode 5: SDP text.
// The sessions live across the records. Checked: nothing is written past the
// capacity the call is given, a refusal writes nothing and reports no
// length, an accepted packet names a mapped codec and has the shape of a
// Sona packet, a replayed SRTP or SRTCP packet and a changed SRTCP one are
// refused, and SDP that reads writes out to text that reads the same.
#include <array>
#include <cstdint>
#include <cstring>

#include "fuzz_input.hpp"
#include "sona.h"
#include "sona_rtp.h"

namespace {

using namespace sona::fuzz;

constexpr uint8_t kCanary = 0xA5;
constexpr uint8_t kKey[SONA_SRTP_MAX_KEY_BYTES] = {9, 8, 7, 6, 5, 4, 3, 2, 1};

struct Sessions {
    SonaRtpSession *receive, *srtp_receive, *srtp_send, *send;
};

constexpr uint8_t kModes = 6;

SonaRtpSession *make(int direction, int codec, int suite) {
    SonaRtpConfig c;
    sonaRtpInitConfig(&c, direction, codec);
    c.ssrc = 1;
    c.first_sequence = 0;
    c.first_timestamp = 0;
    c.srtp_suite = suite;
    std::memcpy(c.srtp_key, kKey, sizeof kKey);
    return sonaNewRtpSession(&c);
}

Sessions &sessions() {
    static Sessions s = {
        make(SONA_RTP_RECEIVE, SONA_CODEC_GSM, SONA_SRTP_NONE),
        make(SONA_RTP_RECEIVE, SONA_CODEC_ULAW, SONA_SRTP_AES_CM_128_HMAC_SHA1_80),
        make(SONA_RTP_SEND, SONA_CODEC_ULAW, SONA_SRTP_AES_CM_128_HMAC_SHA1_80),
        make(SONA_RTP_SEND, SONA_CODEC_GSM, SONA_SRTP_NONE),
    };
    return s;
}

// One receiving call into a buffer with a canary behind the capacity.
SonaRtpStatus receive(SonaRtpSession *session, const uint8_t *rtp, int32_t length,
                      int32_t capacity) {
    std::array<uint8_t, SONA_RTP_MAX_PACKET_BYTES + 64> out;
    out.fill(kCanary);
    int32_t written = -1;
    SonaRtpPacketInfo info{};
    const SonaRtpStatus status =
        sonaRtpToSona(session, rtp, length, 0, out.data(), capacity, &written, &info);
    for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i)
        SONA_FUZZ_CHECK(out[i] == kCanary);
    if (status != SONA_RTP_OK) {
        SONA_FUZZ_CHECK(written == -1);
        for (size_t i = 0; i < static_cast<size_t>(capacity); ++i)
            SONA_FUZZ_CHECK(out[i] == kCanary);
        return status;
    }
    SONA_FUZZ_CHECK(written >= 3 && written <= capacity);
    SONA_FUZZ_CHECK((out[0] & SONA_PACKET_CODEC_MASK) == info.codec);
    SONA_FUZZ_CHECK(sonaRtpFormatOf(info.codec, nullptr) == 1);
    SONA_FUZZ_CHECK(info.samples > 0);
    SONA_FUZZ_CHECK(sonaPacketIsVoice(out.data(), written) == 1);
    return status;
}

void send(SonaRtpSession *session, const uint8_t *packet, int32_t length, int32_t capacity) {
    std::array<uint8_t, SONA_RTP_MAX_PACKET_BYTES + 64> out;
    out.fill(kCanary);
    int32_t written = -1;
    const SonaRtpStatus status =
        sonaRtpFromSona(session, packet, length, 0, out.data(), capacity, &written);
    for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i)
        SONA_FUZZ_CHECK(out[i] == kCanary);
    if (status != SONA_RTP_OK)
        SONA_FUZZ_CHECK(written == -1);
    else
        SONA_FUZZ_CHECK(written >= 0 && written <= capacity);
}

void rtcp(SonaRtpSession *receive, const SonaRtpSession *send, const uint8_t *bytes,
          int32_t length) {
    SonaRtcpInfo info{};
    info.ssrc = 0xDEAD;
    if (sonaRtcpRead(receive, send, bytes, length, 0, &info) != SONA_RTP_OK) {
        SONA_FUZZ_CHECK(info.ssrc == 0xDEAD);
        return;
    }
    SONA_FUZZ_CHECK(info.fraction_lost >= 0 && info.fraction_lost < 1);
    SONA_FUZZ_CHECK(!info.has_rtt || info.rtt_us >= 0);
}

void sealed_rtcp(Sessions &s, uint8_t flip, uint8_t where) {
    std::array<uint8_t, 256> report{};
    int32_t n = 0;
    SONA_FUZZ_CHECK(sonaRtcpWrite(s.srtp_send, nullptr, nullptr, 0, report.data(),
                                  static_cast<int32_t>(report.size()), &n) == SONA_RTP_OK);
    const bool changed = flip & 1;
    if (changed) report[where % static_cast<size_t>(n)] ^= static_cast<uint8_t>(1 << (flip >> 5));
    const SonaRtpStatus first = sonaRtcpRead(s.srtp_receive, nullptr, report.data(), n, 0, nullptr);
    SONA_FUZZ_CHECK(changed ? first != SONA_RTP_OK : first == SONA_RTP_OK);
    SONA_FUZZ_CHECK(sonaRtcpRead(s.srtp_receive, nullptr, report.data(), n, 0, nullptr) !=
                    SONA_RTP_OK);
}

bool same_sdp(const SonaSdp &a, const SonaSdp &b) {
    if (std::strcmp(a.address, b.address) || a.port != b.port || a.rtcp_mux != b.rtcp_mux ||
        a.ptime != b.ptime || a.direction != b.direction || a.srtp_suite != b.srtp_suite ||
        a.format_count != b.format_count)
        return false;
    for (int32_t i = 0; i < a.format_count; ++i)
        if (a.formats[i].payload_type != b.formats[i].payload_type ||
            a.formats[i].codec != b.formats[i].codec)
            return false;
    return true;
}

void sdp(const uint8_t *bytes, int32_t length) {
    SonaSdp first;
    if (!sonaSdpRead(reinterpret_cast<const char *>(bytes), length, &first, nullptr)) return;
    SONA_FUZZ_CHECK(first.format_count >= 1 && first.format_count <= SONA_SDP_MAX_FORMATS);
    SONA_FUZZ_CHECK(std::memchr(first.address, 0, sizeof first.address) != nullptr);
    std::array<char, 4096> text{};
    const int32_t n = sonaSdpWrite(&first, text.data(), static_cast<int32_t>(text.size()));
    if (n == 0) return;  // port 0, or names SDP cannot carry again
    SonaSdp second;
    SONA_FUZZ_CHECK(sonaSdpRead(text.data(), n, &second, nullptr) == 1);
    SONA_FUZZ_CHECK(same_sdp(first, second));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Sessions &s = sessions();
    Input in(data, size);
    while (!in.empty()) {
        const uint8_t mode = in.byte() % kModes;
        const auto capacity =
            static_cast<int32_t>(in.byte() % 2 ? SONA_RTP_MAX_PACKET_BYTES : in.byte());
        const size_t length =
            std::min<size_t>(in.be16() % (SONA_RTP_MAX_PACKET_BYTES + 8), in.remaining());
        std::array<uint8_t, SONA_RTP_MAX_PACKET_BYTES + 64> bytes{};
        for (size_t i = 0; i < length; ++i) bytes[i] = in.byte();
        auto n = static_cast<int32_t>(length);
        if (mode == 0) {
            receive(s.receive, bytes.data(), n, capacity);
        } else if (mode == 1) {
            // Plain RTP made into SRTP by a sender of the same key.
            if (n < 12 || n > SONA_RTP_MAX_PACKET_BYTES - 10) continue;
            bytes[0] = static_cast<uint8_t>((bytes[0] & 0x3F) | 0x80);
            int32_t sealed = 0;
            std::array<uint8_t, SONA_RTP_MAX_PACKET_BYTES> sona{};
            sona[0] = SONA_CODEC_ULAW;
            std::memcpy(sona.data() + 1, bytes.data() + 12, static_cast<size_t>(n - 12));
            if (sonaRtpFromSona(s.srtp_send, sona.data(), n - 11, 0, bytes.data(),
                                SONA_RTP_MAX_PACKET_BYTES, &sealed) != SONA_RTP_OK)
                continue;
            const uint8_t flip = in.byte();
            if (flip & 1) bytes[(flip >> 1) % static_cast<size_t>(sealed)] ^= 1 << (flip % 8);
            const SonaRtpStatus first = receive(s.srtp_receive, bytes.data(), sealed, capacity);
            const SonaRtpStatus again = receive(s.srtp_receive, bytes.data(), sealed, capacity);
            if (first == SONA_RTP_OK) SONA_FUZZ_CHECK(again == SONA_RTP_REPLAYED);
        } else if (mode == 2) {
            send(s.send, bytes.data(), n, capacity);
        } else if (mode == 3) {
            rtcp(s.receive, s.send, bytes.data(), n);
        } else if (mode == 4) {
            sealed_rtcp(s, bytes[0], bytes[1]);
        } else {
            sdp(bytes.data(), n);
        }
    }
    return 0;
}
