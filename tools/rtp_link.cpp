/*
 * Carries Sona packets over RTP or SRTP in both directions. The sender's constructor makes the key
 * if one is wanted, opens its session and writes the SDP that the receiver's constructor can read
 * to set up a matching session. After that, frame() turns outgoing packets into RTP and take()
 * turns arriving datagrams back, while the two rtcp() methods exchange reports that feed
 * print_stats(). Each side holds a second session of the opposite direction, because the RTCP
 * calls work with a sending and a receiving session. Results are views into buffers in State,
 * which the next call overwrites.
 */
#include "rtp_link.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "output_file.hpp"
#include "sona.hpp"
#include "tool_error.hpp"
#include "udp_socket.hpp"

namespace sona::tool {
namespace {

constexpr size_t kMaxSonaPacket = SONA_RTP_MAX_PACKET_BYTES + 3;
constexpr int64_t kReportEveryUs = 1000000;  // RTCP reports, each way
// Sizes the one buffer each side uses both for reading RTCP and for writing its own reports.
constexpr size_t kMaxRtcp = 256;
constexpr size_t kMaxSdpBytes = 64 * 1024;

// The SDP file at `path`, read by the library.
SonaSdp read_sdp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw input_error(path, "cannot open the SDP file");
    // One byte more than the limit is asked for, so an overlong file shows itself: 65536 bytes
    // pass, while a longer file fills all 65537 and is refused below.
    std::string text(kMaxSdpBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early and sets the stream's fail state, so the
    // count read, not that state, gives the length.
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxSdpBytes) throw input_error(path, "longer than an SDP file can be");
    SonaSdp sdp{};
    int32_t line = 0;
    // The reader's line number picks the message: above 0 it names the offending line, otherwise
    // the text as a whole lacked a usable stream.
    if (!sonaSdpRead(text.data(), static_cast<int32_t>(text.size()), &sdp, &line))
        throw input_error(path, line > 0
                                    ? "line " + std::to_string(line) +
                                          ": not SDP of an audio stream as this reader takes it"
                                    : "no audio stream with its address");
    return sdp;
}

// A session of the other direction, for the RTCP of one that carries RTP
// the other way: it shares that session's codec and SRTP key.
sona::RtpSession rtcp_partner(const SonaRtpConfig &of, int32_t direction) {
    SonaRtpConfig c = of;
    c.direction = direction;
    // The copied SSRC setting is dropped, so the partner doesn't take over the one configured for
    // the session it is paired with.
    c.ssrc = -1;
    sona::RtpSession s(c);
    if (!s) throw ToolError(kBadInput, "cannot make the RTCP session");
    return s;
}

// Jitter counts ticks of the RTP clock, so 80 units at 8000 Hz are 10 ms. A clock rate of zero or
// less gives 0 instead of a division by zero.
double jitter_ms(uint32_t units, int32_t clock_rate) {
    return clock_rate > 0 ? units * 1000.0 / clock_rate : 0.0;
}

// The address of the port above `a`'s, where RTCP goes without a=rtcp-mux.
UdpSocket::Address next_port(UdpSocket::Address a) {
    // `a` is a copy, so the caller's address keeps its port. The family decides which view is
    // used, and the port is swapped to host order for the addition: 5004 becomes 5005. An address
    // of another family comes back unchanged.
    auto *v4 = reinterpret_cast<sockaddr_in *>(&a.storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&a.storage);
    if (a.storage.ss_family == AF_INET) v4->sin_port = htons(ntohs(v4->sin_port) + 1);
    if (a.storage.ss_family == AF_INET6) v6->sin6_port = htons(ntohs(v6->sin6_port) + 1);
    return a;
}

int32_t suite_of(const std::string &name) {
    const int32_t suite = sonaSrtpSuiteFromName(name.c_str());
    if (suite == SONA_SRTP_NONE)
        throw usage_error("unknown SRTP suite '" + name +
                          "' (AES_CM_128_HMAC_SHA1_80, AES_CM_128_HMAC_SHA1_32, "
                          "AEAD_AES_128_GCM)");
    return suite;
}

// Writes the SDP of `sdp` to `path` ("-": standard output); a file holding
// a key is readable by its owner only.
void write_sdp(const std::string &path, const SonaSdp &sdp, bool quiet) {
    std::array<char, 4096> text{};
    const int32_t n = sonaSdpWrite(&sdp, text.data(), static_cast<int32_t>(text.size()));
    if (n <= 0) throw ToolError(kBadInput, "cannot write the SDP of the session");
    const bool holds_key = sdp.srtp_suite != SONA_SRTP_NONE;
    OutputFile out(path);
    if (holds_key && !out.is_stdout()) fchmod(out.descriptor(), S_IRUSR | S_IWUSR);
    out.write({reinterpret_cast<const uint8_t *>(text.data()), static_cast<size_t>(n)});
    out.commit();
    // The warning goes to stderr, so it can't mix with an SDP written to standard output.
    if (holds_key && !quiet)
        std::fprintf(stderr,
                     "sona: send: warning: %s holds the SRTP key: whoever reads it can listen "
                     "to the call and forge its packets; keep it private and delete it after "
                     "the call\n",
                     path == "-" ? "the SDP on standard output" : path.c_str());
}

}  // namespace

// What the sender keeps between calls. `session` frames the outgoing RTP and writes sender
// reports; `reports` is its receiving partner, made from the same config.
struct RtpSender::State {
    sona::RtpSession session;
    sona::RtpSession reports;  // reads the peer's RTCP
    int32_t clock_rate = 8000;
    std::array<uint8_t, SONA_RTP_MAX_PACKET_BYTES> rtp{};
    std::array<uint8_t, kMaxRtcp> rtcp{};
    int64_t next_report_us = 0;
    // Set once a packet has been framed; until then rtcp() reads reports but sends none.
    bool sent = false;
    std::optional<SonaRtcpInfo> peer;  // the last report block about our stream
    std::optional<int64_t> rtt_us, least_rtt_us;
    uint64_t rtt_count = 0;
};

// The order matters: the key goes into `config` first, and the session, its RTCP partner and the
// SDP are then all built from that one config, so they agree on key and payload types. The SDP is
// written last, so a session that can't be made leaves no file behind.
RtpSender::RtpSender(const CodecInfo &codec, int32_t block, bool silence_packets,
                     const RtpOptions &options, const UdpSocket &socket, bool quiet)
    : state_(std::make_unique<State>()) {
    // The key is made afresh here and handed out only through the SDP, so without a file the peer
    // could never decrypt the stream.
    if (options.srtp && options.sdp.empty())
        throw usage_error("--srtp needs --sdp FILE, the file the peer takes the key from");
    SonaRtpFormat format{};
    if (!sonaRtpFormatOf(codec.id, &format))
        throw usage_error(std::string(codec.name) + " has no RTP payload format");
    SonaRtpConfig config{};
    sonaRtpInitConfig(&config, SONA_RTP_SEND, codec.id);
    if (!silence_packets) config.cn_payload_type = -1;  // no comfort noise in the SDP
    if (options.srtp) {
        config.srtp_suite = suite_of(options.suite);
        if (!sonaSrtpNewKey(config.srtp_suite, config.srtp_key))
            throw ToolError(kBadInput, "cannot make an SRTP key");
    }
    state_->session = sona::RtpSession(config);
    if (!state_->session) throw ToolError(kBadInput, "cannot make the RTP session");
    state_->reports = rtcp_partner(config, SONA_RTP_RECEIVE);
    state_->clock_rate = format.clock_rate;
    if (options.sdp.empty()) return;
    const auto peer = socket.peer();
    SonaSdp sdp{};
    if (!sonaSdpInit(&sdp, &config, peer.address.c_str(), peer.port))
        throw ToolError(kBadInput, "cannot describe the session in SDP");
    // Milliseconds per packet, rounded down: 160 samples at 8000 Hz give 20.
    sdp.ptime = block * 1000 / codec.sample_rate;
    // The sender reads and sends RTCP on the same socket as its RTP, so the SDP has to announce
    // multiplexing; otherwise the receiver would open and use a separate port.
    sdp.rtcp_mux = 1;
    write_sdp(options.sdp, sdp, quiet);
}

RtpSender::~RtpSender() = default;

std::span<const uint8_t> RtpSender::frame(std::span<const uint8_t> packet, int64_t now_us) {
    const auto r = state_->session.from_sona(packet, now_us, state_->rtp);
    if (r.status != SONA_RTP_OK)
        throw ToolError(kBadInput, std::string("cannot send a packet over RTP: ") +
                                       sonaRtpStatusText(r.status));
    state_->sent = true;
    return std::span<const uint8_t>(state_->rtp).first(static_cast<size_t>(r.length));
}

void RtpSender::skip(int32_t samples) { state_->session.skip(samples); }

// Reading comes first and the due report is sent afterwards, since both use the same buffer. The
// loop ends only when a receive brings nothing, so reports already queued are still read after the
// deadline.
void RtpSender::rtcp(UdpSocket &socket, const std::function<int64_t()> &clock_us, int wait_ms) {
    State &s = *state_;
    const int64_t deadline = clock_us() + int64_t{wait_ms} * 1000;
    for (;;) {
        // Recomputed on each pass so that several reports share one wait instead of each
        // restarting it. It rounds down to whole milliseconds (1500 us left gives 1) and stays at
        // 0 once the deadline has passed.
        const auto left = static_cast<int>(std::max<int64_t>(deadline - clock_us(), 0) / 1000);
        const auto n = socket.receive(s.rtcp, left);
        if (!n) break;
        SonaRtcpInfo info{};
        // The receiving session is the first argument and the sending one the second, the reverse
        // of their roles here; the receiver keeps the same order. A datagram that can't be read is
        // dropped without ending the loop.
        if (sonaRtcpRead(s.reports.get(), s.session.get(), s.rtcp.data(), static_cast<int32_t>(*n),
                         clock_us(), &info) != SONA_RTP_OK)
            continue;
        if (info.has_report) s.peer = info;
        if (info.has_rtt) {
            s.rtt_us = info.rtt_us;
            // The first sample is compared with INT64_MAX and so becomes the least. After 30000,
            // 25000 and 40000 us the last is 40 ms, the least 25 ms and the count 3.
            s.least_rtt_us = std::min(s.least_rtt_us.value_or(INT64_MAX), info.rtt_us);
            ++s.rtt_count;
        }
    }
    const int64_t now_us = clock_us();
    if (!s.sent || now_us < s.next_report_us) return;
    int32_t length = 0;
    if (sonaRtcpWrite(s.session.get(), nullptr, nullptr, now_us, s.rtcp.data(),
                      static_cast<int32_t>(s.rtcp.size()), &length) == SONA_RTP_OK)
        socket.send(std::span<const uint8_t>(s.rtcp).first(static_cast<size_t>(length)));
    // The next time is counted from now, not from when the report was due, so a late call doesn't
    // set off a burst of catch-up reports. It moves on even when no report could be written.
    s.next_report_us = now_us + kReportEveryUs;
}

void RtpSender::print_stats() const {
    const State &s = *state_;
    // `least_rtt_us` is set together with `rtt_us`, so this one test covers both values.
    if (s.rtt_us)
        std::fprintf(
            stderr, "round-trip time: %.2f ms (RTCP: the last of %llu, the least %.2f ms)\n",
            static_cast<double>(*s.rtt_us) / 1000, static_cast<unsigned long long>(s.rtt_count),
            static_cast<double>(*s.least_rtt_us) / 1000);
    else
        std::fprintf(stderr, "round-trip time: unknown (no receiver report came back)\n");
    if (s.peer)
        std::fprintf(stderr,
                     "peer: %d of our packets lost (%.1f %% in its last report), jitter %.1f ms\n",
                     s.peer->cumulative_lost, s.peer->fraction_lost * 100,
                     jitter_ms(s.peer->jitter, s.clock_rate));
}

// What the receiver keeps between calls. `session` unpacks the incoming RTP, and `reports` is its
// sending partner.
struct RtpReceiver::State {
    sona::RtpSession session;
    sona::RtpSession reports;  // writes our RTCP
    // Not owned: the socket given to the constructor must outlive the receiver, as rtcp() may send
    // through it.
    UdpSocket *socket = nullptr;
    std::optional<UdpSocket> rtcp_socket;  // the next port up, without a=rtcp-mux
    // `peer` is the source of the last accepted RTP packet and `peer_rtcp` that of the last
    // accepted RTCP; each stays empty until one arrives.
    std::optional<UdpSocket::Address> peer, peer_rtcp;
    std::array<uint8_t, kMaxSonaPacket> packet{};
    std::array<uint8_t, kMaxRtcp> rtcp{};
    std::map<SonaRtpStatus, uint64_t> refused;
    uint64_t accepted = 0, senders = 0, rtcp_refused = 0;
    int64_t next_report_us = 0;
    std::optional<uint32_t> peer_sent;  // the packets its last sender report counts
    std::optional<int64_t> rtt_us;
    bool bye = false;
    bool quiet = false;

    // Serves both paths, RTCP that arrives among the RTP and RTCP from the separate port. A
    // refused packet is only counted and leaves the reply address and statistics as they were.
    void read_rtcp(std::span<const uint8_t> bytes, int64_t now_us, const UdpSocket::Address &from) {
        SonaRtcpInfo info{};
        if (sonaRtcpRead(session.get(), reports.get(), bytes.data(),
                         static_cast<int32_t>(bytes.size()), now_us, &info) != SONA_RTP_OK) {
            ++rtcp_refused;
            return;
        }
        peer_rtcp = from;  // reports go back where the peer's come from
        if (info.sender_report) peer_sent = info.packets_sent;
        if (info.has_rtt) rtt_us = info.rtt_us;
        // Once a goodbye has been seen it stays set, whatever later reports say.
        bye = bye || info.bye;
    }
};

RtpReceiver::RtpReceiver(const RtpOptions &options, UdpSocket &socket, const std::string &address,
                         uint16_t port, bool quiet)
    : state_(std::make_unique<State>()) {
    state_->quiet = quiet;
    state_->socket = &socket;
    SonaRtpConfig config{};
    std::optional<SonaSdp> sdp;
    if (!options.sdp.empty()) sdp = read_sdp(options.sdp);
    if (sdp) {
        if (!sonaSdpConfig(&*sdp, SONA_RTP_RECEIVE, &config))
            throw input_error(options.sdp, "no payload format the library carries");
        for (int32_t i = 0; i < sdp->format_count; ++i) {
            const SonaSdpFormat &f = sdp->formats[i];
            if (f.codec == 0 && !quiet)
                std::fprintf(stderr,
                             "sona: receive: %s: payload type %d (%s/%d) is not one the library "
                             "carries; its packets are refused\n",
                             options.sdp.c_str(), f.payload_type, f.encoding_name, f.clock_rate);
        }
        // Only a warning: the socket is already bound, and reception goes on at `port`.
        if (sdp->port != port && !quiet)
            std::fprintf(stderr, "sona: receive: warning: %s describes port %d, not %u\n",
                         options.sdp.c_str(), sdp->port, port);
    } else {
        sonaRtpInitConfig(&config, SONA_RTP_RECEIVE, SONA_CODEC_ULAW);
    }
    state_->session = sona::RtpSession(config);
    if (!state_->session) throw ToolError(kBadInput, "cannot make the RTP session");
    // Must follow the check above, since it works on the live session.
    if (sdp) sonaSdpApply(&*sdp, state_->session.get());
    state_->reports = rtcp_partner(config, SONA_RTP_SEND);
    // Sona's own senders multiplex; a peer's SDP says whether it does.
    if (sdp && !sdp->rtcp_mux) {
        if (port == 65535) throw usage_error("without a=rtcp-mux, RTCP needs the port above");
        // The SDP's own RTCP port wins; without one, RTP on 5004 means RTCP on 5005. The check
        // above keeps the sum within 65535.
        const int32_t rtcp_port = sdp->rtcp_port > 0 ? sdp->rtcp_port : port + 1;
        state_->rtcp_socket.emplace(UdpSocket::bound(address, static_cast<uint16_t>(rtcp_port)));
    }
}

RtpReceiver::~RtpReceiver() = default;

std::optional<std::span<const uint8_t>> RtpReceiver::take(std::span<const uint8_t> datagram,
                                                          int64_t now_us,
                                                          const UdpSocket::Address &from) {
    State &s = *state_;
    // RTCP is sorted out first because it can share the RTP socket, and the RTP session must not
    // be given it.
    if (sonaRtpIsRtcp(datagram.data(), static_cast<int32_t>(datagram.size()))) {
        s.read_rtcp(datagram, now_us, from);
        return std::nullopt;
    }
    SonaRtpPacketInfo info{};
    const auto r = s.session.to_sona(datagram, now_us, s.packet, &info);
    if (r.status != SONA_RTP_OK) {
        // The map starts a new status at 0, so the message appears only for the first refusal of
        // each kind. The count goes up even when `quiet` hides the message.
        if (s.refused[r.status]++ == 0 && !s.quiet)
            std::fprintf(stderr, "sona: receive: refused an RTP packet: %s\n",
                         sonaRtpStatusText(r.status));
        return std::nullopt;
    }
    // `senders` goes up only for a new stream, quiet or not. The first stream passes without a
    // message, and each later one is announced.
    if (info.new_stream && s.senders++ > 0 && !s.quiet)
        std::fprintf(stderr, "sona: receive: a new sender (SSRC %08x)\n", info.ssrc);
    ++s.accepted;
    // Recorded only after acceptance, so a source whose packets were all refused never becomes the
    // target of reports.
    s.peer = from;
    return std::span<const uint8_t>(s.packet).first(static_cast<size_t>(r.length));
}

void RtpReceiver::rtcp(int64_t now_us, const SonaPlayoutStats &stats) {
    State &s = *state_;
    UdpSocket::Address from;
    // Empties the separate RTCP socket without waiting. With multiplexing there is no such socket
    // and the loop is skipped, as take() has already read those reports.
    while (s.rtcp_socket) {
        const auto n = s.rtcp_socket->receive_from(s.rtcp, 0, from);
        if (!n) break;
        s.read_rtcp(std::span<const uint8_t>(s.rtcp).first(*n), now_us, from);
    }
    if (!s.peer || now_us < s.next_report_us) return;
    int32_t length = 0;
    // A failed write returns before the schedule moves, so the next call tries again.
    if (sonaRtcpWrite(s.reports.get(), s.session.get(), &stats, now_us, s.rtcp.data(),
                      static_cast<int32_t>(s.rtcp.size()), &length) != SONA_RTP_OK)
        return;
    const auto report = std::span<const uint8_t>(s.rtcp).first(static_cast<size_t>(length));
    UdpSocket &out = s.rtcp_socket ? *s.rtcp_socket : *s.socket;
    // The address the peer's own RTCP came from is preferred. Before any has come, the RTP source
    // is used, one port higher when RTCP is separate: RTP from port 6000 puts the report on 6001.
    out.send_to(report, s.peer_rtcp ? *s.peer_rtcp : s.rtcp_socket ? next_port(*s.peer) : *s.peer);
    s.next_report_us = now_us + kReportEveryUs;
}

void RtpReceiver::print_stats() const {
    uint64_t refused = 0;
    std::string why;
    // Adds up the refusals and lists them by status: counts of 3 and 1 give 4 refused, followed by
    // both counts with their texts, separated by a comma.
    for (const auto &[status, count] : state_->refused) {
        refused += count;
        why += (why.empty() ? "" : ", ") + std::to_string(count) + " " + sonaRtpStatusText(status);
    }
    const State &s = *state_;
    std::fprintf(stderr, "RTP packets: %llu accepted, %llu refused%s%s%s\n",
                 static_cast<unsigned long long>(s.accepted),
                 static_cast<unsigned long long>(refused), why.empty() ? "" : " (", why.c_str(),
                 why.empty() ? "" : ")");
    if (s.peer_sent)
        std::fprintf(stderr, "sender: %u packets sent by its last report%s\n", *s.peer_sent,
                     s.bye ? ", then goodbye" : "");
    if (s.rtt_us)
        std::fprintf(stderr, "round-trip time: %.2f ms (RTCP)\n",
                     static_cast<double>(*s.rtt_us) / 1000);
    if (s.rtcp_refused > 0)
        std::fprintf(stderr, "RTCP packets refused: %llu\n",
                     static_cast<unsigned long long>(s.rtcp_refused));
}

}  // namespace sona::tool
