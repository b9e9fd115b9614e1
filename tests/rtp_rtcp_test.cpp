// RTCP: the reports a session writes, what the peer's reports tell (its
// loss of our packets, the round-trip time), SRTCP, and the parser's
// refusals.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "rtp_support.hpp"
#include "sona.hpp"

namespace {

using namespace sona::test;

// Drives sending and receiving sessions by hand and checks the RTCP bytes they write and the facts
// they read out of them. An endpoint is usually two sessions with the same SSRC: the sending one
// knows what went out, the receiving one what came in, and a report is written from both. The time
// is an argument of the calls, so sends, arrivals and reports sit at exact offsets from this
// constant; only the loopback test uses the wall clock. RTP has to pass first, since a report
// block needs a source that was heard.
constexpr int64_t kNow = 1'700'000'000'000'000;  // microseconds since 1970

// Null stats leave the loss figures to what the receiving session counted itself. A refusal fails
// the test here but does not stop it, as ASSERT macros cannot be used in a function that returns a
// value.
Bytes write_report(SonaRtpSession *sender, SonaRtpSession *receiver, int64_t now_us,
                   const SonaPlayoutStats *stats = nullptr) {
    Bytes out(256);
    int32_t n = 0;
    EXPECT_EQ(sonaRtcpWrite(sender, receiver, stats, now_us, out.data(),
                            static_cast<int32_t>(out.size()), &n),
              SONA_RTP_OK);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Hands the status back unchecked, because many callers expect a refusal. Callers that need only
// the status leave info out, and a throwaway struct takes its place.
SonaRtpStatus read_report(SonaRtpSession *receiver, const SonaRtpSession *sender, const Bytes &rtcp,
                          int64_t now_us, SonaRtcpInfo *info = nullptr) {
    SonaRtcpInfo ignored{};
    return sonaRtcpRead(receiver, sender, rtcp.data(), static_cast<int32_t>(rtcp.size()), now_us,
                        info ? info : &ignored);
}

TEST(Rtcp, SenderReportTellsWhatWasSent) {
    auto send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM));
    const auto packets = sona_packets(SONA_CODEC_GSM, 3);
    // The packets leave at 0, 20 and 40 ms, so the report at 50 ms falls between two packets and
    // its timestamp has to be extrapolated.
    for (int i = 0; i < 3; ++i) to_rtp(send.get(), packets[i], kNow + i * 20000);
    // 10 ms after the last packet: its timestamp and 80 samples more.
    const Bytes sr = write_report(send.get(), nullptr, kNow + 50000);
    // The sender report takes 4 bytes of header, 4 of SSRC and 20 of sender facts. The SDES takes
    // 4 of header, 4 of SSRC, 2 of item header, 13 of name and 1 zero byte that ends the list and
    // fills the last word.
    ASSERT_EQ(sr.size(), 28u + 24u);
    EXPECT_EQ(sr[0], 0x80);  // version 2, no report block
    EXPECT_EQ(sr[1], 200);
    // RTCP lengths count 32-bit words less one: 28 / 4 - 1 = 6.
    EXPECT_EQ(be16(&sr[2]), 6);
    EXPECT_EQ(be32(&sr[4]), 0x11223344u);
    EXPECT_EQ(be32(&sr[8]), 1'700'000'000u + 2'208'988'800u);  // NTP seconds since 1900
    // The fraction is in units of 1/2^32 s, and the report was written 50 ms into the second.
    EXPECT_NEAR(be32(&sr[12]) / 4294967296.0, 0.05, 1e-9);
    // The first packet has timestamp 5000 and the third 5320; 10 ms at 8000 samples/s adds 80.
    EXPECT_EQ(be32(&sr[16]), 5000u + 320 + 80);
    EXPECT_EQ(be32(&sr[20]), 3u);
    // Payload bytes alone are counted: three GSM frames of 33 bytes, without RTP headers.
    EXPECT_EQ(be32(&sr[24]), 99u);
    // SDES: one chunk with the CNAME.
    EXPECT_EQ(sr[28], 0x81);
    EXPECT_EQ(sr[29], 202);
    EXPECT_EQ(be32(&sr[32]), 0x11223344u);
    EXPECT_EQ(sr[36], 1);
    EXPECT_EQ(std::string(sr.begin() + 38, sr.begin() + 38 + sr[37]), "sona-11223344");
    EXPECT_EQ(sonaRtpIsRtcp(sr.data(), static_cast<int32_t>(sr.size())), 1);
}

// Ten packets sent, the third and seventh lost, arriving 20 ms apart but
// the fifth 4 ms late: the receiver's report counts what RFC 3550 counts.
TEST(Rtcp, ReceiverReportCountsLossAndJitter) {
    auto peer = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW, 0xBEEF));
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_ULAW, 0xCAFE));
    // Has the receiving session's SSRC, so the report goes out under the name of the endpoint that
    // heard the peer.
    auto ours = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW, 0xCAFE));
    const auto packets = sona_packets(SONA_CODEC_ULAW, 10);
    double jitter = 0, previous_transit = 0;
    bool first = true;
    for (int i = 0; i < 10; ++i) {
        // Converted before the skip, so that a lost packet still uses up its sequence number and
        // timestamp; otherwise the receiver would see no gap.
        const Bytes rtp = to_rtp(peer.get(), packets[i]);
        if (i == 2 || i == 6) continue;
        const int64_t arrival = kNow + i * 20000 + (i == 4 ? 4000 : 0);
        ASSERT_EQ(from_rtp(receive.get(), rtp, arrival).status, SONA_RTP_OK);
        // Transit is arrival less timestamp, in samples: 0.008 samples per microsecond and 160 per
        // packet. It is 0 for every packet but the fifth, where 4 ms make it 32.
        const double transit = (arrival - kNow) * 0.008 - 160.0 * i;
        // The late packet changes the transit twice, by 32 going up and 32 coming back. The jitter
        // goes from 0 to 2, then to 3.875, and decays over the last three packets to about 3.19.
        // The report holds a whole number, hence the tolerance of 1.
        if (!first) jitter += (std::abs(transit - previous_transit) - jitter) / 16;
        previous_transit = transit;
        first = false;
    }
    const Bytes rr = write_report(ours.get(), receive.get(), kNow + 300000);
    ASSERT_EQ(rr.size(), 8u + 24u + 24u);
    EXPECT_EQ(rr[0], 0x81);
    EXPECT_EQ(rr[1], 201);
    EXPECT_EQ(be32(&rr[4]), 0xCAFEu);
    const uint8_t *block = &rr[8];
    EXPECT_EQ(be32(block), 0xBEEFu);
    // The fraction lost is in 1/256: 2 of 10 expected gives 512 / 10 = 51. The loss total shares
    // this word, in its lower 24 bits, which is why the next check masks the top byte.
    EXPECT_EQ(block[4], 2 * 256 / 10);
    EXPECT_EQ(be32(block + 4) & 0xFFFFFF, 2u);
    // Numbering starts at 1000, so the tenth packet is 1009.
    EXPECT_EQ(be32(block + 8), 1009u);
    EXPECT_NEAR(be32(block + 12), jitter, 1.0);
    EXPECT_EQ(be32(block + 16), 0u);  // no sender report from the peer yet
    EXPECT_EQ(be32(block + 20), 0u);
    // Nothing lost since: the fraction starts again from 0.
    const Bytes again = write_report(ours.get(), receive.get(), kNow + 400000);
    // The fraction covers only the time since the previous report, while the total of 2 stays.
    // Writing a report therefore moves the receiving session's baseline on.
    EXPECT_EQ(again[8 + 4], 0);
    EXPECT_EQ(be32(&again[8 + 4]) & 0xFFFFFF, 2u);
}

TEST(Rtcp, PlayoutCountersGiveTheLoss) {
    auto peer = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW, 0xBEEF));
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_ULAW, 0xCAFE));
    auto ours = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW, 0xCAFE));
    // One packet gives the receiver a source to report on. The session itself has seen no loss, so
    // the figures below can come only from the playout counters.
    from_rtp(receive.get(), to_rtp(peer.get(), sona_packets(SONA_CODEC_ULAW, 1)[0]));
    SonaPlayoutStats stats{};
    stats.packets_received = 90;
    stats.packets_lost = 10;
    const Bytes rr = write_report(ours.get(), receive.get(), kNow, &stats);
    // 90 received and 10 lost make 100 expected, so the fraction is 2560 / 100 = 25.
    EXPECT_EQ(rr[8 + 4], 10 * 256 / 100);
    EXPECT_EQ(be32(&rr[8 + 4]) & 0xFFFFFF, 10u);
    stats.packets_received = 190;  // a hundred more, none lost
    // Expected packets rise from 100 to 200 and the loss stays at 10, so this interval lost
    // nothing.
    EXPECT_EQ(write_report(ours.get(), receive.get(), kNow, &stats)[8 + 4], 0);
    // The total is a signed 24-bit field: -3 is written as 0xFFFFFD and must not be clamped to 0.
    stats.packets_lost = -3;  // duplicates outnumber losses
    EXPECT_EQ(be32(&write_report(ours.get(), receive.get(), kNow, &stats)[8 + 4]) & 0xFFFFFF,
              0xFFFFFDu);
}

// A sends a report at t, B reads it 1 ms later and answers 3 ms after that,
// A reads the answer 1 ms later: 2 ms on the wire, whatever B took.
TEST(Rtcp, RoundTripTimeComesFromTheEcho) {
    auto a_send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 0xA));
    auto a_receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM, 0xA));
    auto b_send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 0xB));
    auto b_receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM, 0xB));
    const auto packets = sona_packets(SONA_CODEC_GSM, 4);
    // Traffic runs both ways, so each side has a source to report on and both reports are sender
    // reports.
    for (const Bytes &p : packets) {
        from_rtp(b_receive.get(), to_rtp(a_send.get(), p, kNow), kNow);
        from_rtp(a_receive.get(), to_rtp(b_send.get(), p, kNow), kNow);
    }
    const Bytes sr = write_report(a_send.get(), a_receive.get(), kNow);
    SonaRtcpInfo info{};
    ASSERT_EQ(read_report(b_receive.get(), b_send.get(), sr, kNow + 1000, &info), SONA_RTP_OK);
    EXPECT_EQ(info.ssrc, 0xAu);
    EXPECT_EQ(info.sender_report, 1);
    EXPECT_EQ(info.packets_sent, 4u);
    EXPECT_EQ(info.has_report, 1);
    EXPECT_EQ(info.cumulative_lost, 0);
    EXPECT_EQ(info.has_rtt, 0);  // B has sent no report A could echo
    // B read A's report at 1 ms and writes at 4 ms, so the block carries A's time and a delay of 3
    // ms. A reads it at 5 ms and gets 5 - 0 - 3 = 2 ms. Both clock readings in that sum are A's,
    // so the two clocks need not agree.
    const Bytes reply = write_report(b_send.get(), b_receive.get(), kNow + 4000);
    ASSERT_EQ(read_report(a_receive.get(), a_send.get(), reply, kNow + 5000, &info), SONA_RTP_OK);
    EXPECT_EQ(info.ssrc, 0xBu);
    ASSERT_EQ(info.has_report, 1);
    ASSERT_EQ(info.has_rtt, 1);
    EXPECT_NEAR(static_cast<double>(info.rtt_us), 2000, 32);  // the echo counts 1/65536 s
    EXPECT_EQ(info.highest_sequence, 1003u);
    EXPECT_DOUBLE_EQ(info.fraction_lost, 0);
}

TEST(Rtcp, ReportBlocksAboutOthersAreSkipped) {
    auto peer = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW, 0xBEEF));
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_ULAW, 0xCAFE));
    auto ours = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW, 0xCAFE));
    auto other = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW, 0xD00D));
    from_rtp(receive.get(), to_rtp(peer.get(), sona_packets(SONA_CODEC_ULAW, 1)[0]));
    const Bytes rr = write_report(ours.get(), receive.get(), kNow);  // about 0xBEEF
    auto peer_receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_ULAW, 0xBEEF));
    SonaRtcpInfo info{};
    // The sending session passed in tells whose packets count as ours. The block is about 0xBEEF,
    // so 0xD00D finds nothing in it although the report itself is accepted.
    ASSERT_EQ(read_report(peer_receive.get(), other.get(), rr, kNow, &info), SONA_RTP_OK);
    EXPECT_EQ(info.has_report, 0);
    ASSERT_EQ(read_report(peer_receive.get(), peer.get(), rr, kNow, &info), SONA_RTP_OK);
    EXPECT_EQ(info.has_report, 1);
    // Without a sending session there is no SSRC to match, and the block is taken.
    ASSERT_EQ(read_report(peer_receive.get(), nullptr, rr, kNow, &info), SONA_RTP_OK);
    EXPECT_EQ(info.has_report, 1);
}

TEST(Rtcp, RefusalsSayWhyAndChangeNothing) {
    auto a_send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 0xA));
    auto b_send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 0xB));
    auto b_receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM, 0xB));
    const auto packets = sona_packets(SONA_CODEC_GSM, 2);
    from_rtp(b_receive.get(), to_rtp(a_send.get(), packets[0], kNow), kNow);
    const Bytes sr = write_report(a_send.get(), nullptr, kNow);
    ASSERT_EQ(read_report(b_receive.get(), b_send.get(), sr, kNow), SONA_RTP_OK);
    // A later report, damaged in each way: none may replace the one taken.
    const Bytes later = write_report(a_send.get(), nullptr, kNow + 500000);
    // Gives each case its own copy of the later report, so the changes do not add up. Offset 0 is
    // the sender report and offset 28 the SDES.
    auto with = [&](auto change) {
        Bytes b = later;
        change(b);
        return b;
    };
    // The length of 60 claims 61 words, or 244 bytes, where 52 exist. The count of 1 in 0x81 asks
    // for 24 bytes of report block that a 28-byte sender report has no space for. The bit 0x20
    // announces padding, whose last byte gives its size, so 0 is invalid; only the last packet of
    // a compound may be padded.
    const struct {
        const char *what;
        Bytes rtcp;
        SonaRtpStatus status;
    } cases[] = {
        {"7 bytes", Bytes(later.begin(), later.begin() + 7), SONA_RTP_SHORT},
        {"cut in the SDES", Bytes(later.begin(), later.end() - 4), SONA_RTP_SHORT},
        {"version 1", with([](Bytes &b) { b[28] = 0x41; }), SONA_RTP_BAD_VERSION},
        {"a length past the end", with([](Bytes &b) { b[3] = 60; }), SONA_RTP_SHORT},
        {"a block past the report", with([](Bytes &b) { b[0] = 0x81; }), SONA_RTP_BAD_PAYLOAD},
        {"padding of 0", with([](Bytes &b) {
             b[28] |= 0x20;
             b.back() = 0;
         }),
         SONA_RTP_BAD_PAYLOAD},
        {"padding not last", with([](Bytes &b) { b[0] |= 0x20; }), SONA_RTP_BAD_PAYLOAD},
        {"RTP", to_rtp(a_send.get(), packets[1]), SONA_RTP_BAD_PAYLOAD},
        {"too long", Bytes(1501, 0x80), SONA_RTP_TOO_LONG},
    };
    for (const auto &c : cases) {
        SonaRtcpInfo info{};
        // A marker that a refused read must leave as it is.
        info.ssrc = 77;
        EXPECT_EQ(read_report(b_receive.get(), b_send.get(), c.rtcp, kNow, &info), c.status)
            << c.what;
        EXPECT_EQ(info.ssrc, 77u) << c.what;
    }
    // B's report still echoes the first sender report, held for 2 s.
    const Bytes rr = write_report(b_send.get(), b_receive.get(), kNow + 2'000'000);
    // The echo is the middle 32 bits of the 64-bit NTP time: the low half of the seconds and the
    // high half of the fraction. The later report was stamped half a second on, so had any damaged
    // copy been taken, this would differ. The delay below would not show it, as all the reads
    // happen at kNow.
    EXPECT_EQ(be32(&rr[8 + 16]), (be32(&sr[8]) << 16) | (be32(&sr[12]) >> 16));
    EXPECT_EQ(be32(&rr[8 + 20]), 2u * 65536);
    EXPECT_EQ(sonaRtcpRead(nullptr, nullptr, sr.data(), 52, 0, nullptr), SONA_RTP_BAD_ARGUMENT);
    // The roles are checked too: a sending session cannot read reports, and below a receiving one
    // cannot write them.
    EXPECT_EQ(sonaRtcpRead(b_send.get(), nullptr, sr.data(), 52, 0, nullptr),
              SONA_RTP_BAD_ARGUMENT);
    int32_t n = 0;
    // One byte short of the 52 that a sender report and its SDES take.
    uint8_t small[51];
    EXPECT_EQ(sonaRtcpWrite(a_send.get(), nullptr, nullptr, 0, small, 51, &n), SONA_RTP_NO_ROOM);
    EXPECT_EQ(sonaRtcpWrite(b_receive.get(), nullptr, nullptr, 0, small, 51, &n),
              SONA_RTP_BAD_ARGUMENT);
}

TEST(Rtcp, ByeIsReported) {
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM));
    // An empty receiver report followed by a BYE for one source, both from SSRC 9. The session has
    // heard no RTP from that source, and the BYE is still reported.
    const Bytes rr_bye = {0x80, 201, 0, 1, 0, 0, 0, 9, 0x81, 203, 0, 1, 0, 0, 0, 9};
    SonaRtcpInfo info{};
    ASSERT_EQ(read_report(receive.get(), nullptr, rr_bye, kNow, &info), SONA_RTP_OK);
    EXPECT_EQ(info.bye, 1);
    EXPECT_EQ(info.ssrc, 9u);
    EXPECT_EQ(info.sender_report, 0);
}

// Fills the longest key size with consecutive bytes from seed * 13, wrapping at 256; seed 3 gives
// 39, 40, 41 and so on.
std::array<uint8_t, SONA_SRTP_MAX_KEY_BYTES> key_of(uint8_t seed) {
    std::array<uint8_t, SONA_SRTP_MAX_KEY_BYTES> k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(seed * 13 + i);
    return k;
}

TEST(Rtcp, SrtcpRefusesEveryChangedBitAndEveryReplay) {
    for (int suite : {SONA_SRTP_AES_CM_128_HMAC_SHA1_80, SONA_SRTP_AES_CM_128_HMAC_SHA1_32,
                      SONA_SRTP_AEAD_AES_128_GCM}) {
        SCOPED_TRACE(sonaSrtpSuiteName(suite));
        const auto key = key_of(3);
        auto send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 0xA, suite, key.data()));
        auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM, 0xB, suite, key.data()));
        auto plain = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 0xA));
        // Both sessions send the same packet first, so both write a sender report and the sizes
        // differ only by what SRTCP adds.
        to_rtp(send.get(), sona_packets(SONA_CODEC_GSM, 1)[0]);
        to_rtp(plain.get(), sona_packets(SONA_CODEC_GSM, 1)[0]);
        const Bytes srtcp = write_report(send.get(), nullptr, kNow);
        // The index word with its encryption flag, and the tag (80 bits even for _32).
        EXPECT_EQ(srtcp.size(), write_report(plain.get(), nullptr, kNow).size() +
                                    (suite == SONA_SRTP_AEAD_AES_128_GCM ? 20u : 14u));
        for (size_t bit = 0; bit < srtcp.size() * 8; ++bit) {
            Bytes damaged = srtcp;
            damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            EXPECT_NE(read_report(receive.get(), nullptr, damaged, kNow), SONA_RTP_OK) << bit;
        }
        SonaRtcpInfo info{};
        // The intact report comes after all the damaged ones, which shows that a failed check does
        // not mark its index as seen. Read first, it would turn later refusals into possible
        // replays and prove less about the tag.
        ASSERT_EQ(read_report(receive.get(), nullptr, srtcp, kNow, &info), SONA_RTP_OK);
        EXPECT_EQ(info.packets_sent, 1u);
        EXPECT_EQ(read_report(receive.get(), nullptr, srtcp, kNow), SONA_RTP_REPLAYED);
    }
}

TEST(Rtcp, WrapperWritesAndReadsReports) {
    sona::RtpSession a_send(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW, 0xA));
    sona::RtpSession b_receive(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_ULAW, 0xB));
    sona::RtpSession b_send(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW, 0xB));
    std::array<uint8_t, 256> out{};
    const auto sr = a_send.write_report(nullptr, nullptr, kNow, out);
    ASSERT_EQ(sr.status, SONA_RTP_OK);
    // The receiver report has no block, so it is 8 bytes, followed by 24 of SDES.
    EXPECT_EQ(sr.length, 8 + 24);  // a receiver report: nothing sent yet
    SonaRtcpInfo info{};
    EXPECT_EQ(b_receive.read_report(&b_send, std::span(out).first(static_cast<size_t>(sr.length)),
                                    kNow, &info),
              SONA_RTP_OK);
    EXPECT_EQ(info.ssrc, 0xAu);
    EXPECT_EQ(b_receive.write_report(nullptr, nullptr, kNow, out).status, SONA_RTP_BAD_ARGUMENT);
}

// Gives the same unit and epoch as kNow, for the test that measures real time.
int64_t wall_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Reports over real sockets on the loopback interface.
TEST(Rtcp, RoundTripOnLoopbackIsBelowFiveMilliseconds) {
    const int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one and getsockname tells which. Connecting a
    // gives it a local address as well, which b then connects to; after that both can use plain
    // send and recv.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(b, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(b, reinterpret_cast<sockaddr *>(&address), &size), 0);
    ASSERT_EQ(connect(a, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    sockaddr_in from{};
    ASSERT_EQ(getsockname(a, reinterpret_cast<sockaddr *>(&from), &size), 0);
    ASSERT_EQ(connect(b, reinterpret_cast<sockaddr *>(&from), sizeof from), 0);

    auto a_send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW, 0xA));
    auto a_receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_ULAW, 0xA));
    auto b_send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW, 0xB));
    auto b_receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_ULAW, 0xB));
    const Bytes packet = sona_packets(SONA_CODEC_ULAW, 1)[0];
    // B must have heard A, or its report would have no block to carry the echo.
    from_rtp(b_receive.get(), to_rtp(a_send.get(), packet, wall_us()), wall_us());
    std::array<uint8_t, 256> buffer{};
    const Bytes sr = write_report(a_send.get(), nullptr, wall_us());
    // One thread can play both ends, because the datagram waits in the other socket's buffer until
    // recv takes it.
    ASSERT_EQ(send(a, sr.data(), sr.size(), 0), static_cast<ssize_t>(sr.size()));
    ssize_t got = recv(b, buffer.data(), buffer.size(), 0);
    ASSERT_GT(got, 0);
    ASSERT_EQ(read_report(b_receive.get(), b_send.get(),
                          Bytes(buffer.begin(), buffer.begin() + got), wall_us()),
              SONA_RTP_OK);
    from_rtp(a_receive.get(), to_rtp(b_send.get(), packet, wall_us()), wall_us());
    const Bytes rr = write_report(b_send.get(), b_receive.get(), wall_us());
    ASSERT_EQ(send(b, rr.data(), rr.size(), 0), static_cast<ssize_t>(rr.size()));
    got = recv(a, buffer.data(), buffer.size(), 0);
    ASSERT_GT(got, 0);
    SonaRtcpInfo info{};
    ASSERT_EQ(read_report(a_receive.get(), a_send.get(),
                          Bytes(buffer.begin(), buffer.begin() + got), wall_us(), &info),
              SONA_RTP_OK);
    ASSERT_EQ(info.has_rtt, 1);
    // The time B held the report is subtracted, so what remains is the two trips over loopback and
    // the work around them.
    EXPECT_LT(info.rtt_us, 5000);
    close(a);
    close(b);
}

}  // namespace
