// The RTP parsers on arbitrary bytes. The input is a series of records,
// each a mode byte, a length and that many bytes:
//   mode 0: an RTP packet for a plain receiving session;
//   mode 1: an RTP packet that the target protects itself with SRTP (so that
//           it gets past authentication), then may damage one bit of, for an
//           SRTP receiving session; the same packet is also offered again;
//   mode 2: a Sona packet for a plain sending session.
// The sessions live across the records. Checked: nothing is written past the
// capacity the call is given, a refusal writes nothing and reports no
// length, an accepted packet names a mapped codec and has the shape of a
// Sona packet, and a replayed SRTP packet is refused.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Sessions &s = sessions();
    Input in(data, size);
    while (!in.empty()) {
        const uint8_t mode = in.byte() % 3;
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
        } else {
            send(s.send, bytes.data(), n, capacity);
        }
    }
    return 0;
}
