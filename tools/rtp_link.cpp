#include "rtp_link.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "output_file.hpp"
#include "sdp_file.hpp"
#include "sona.hpp"
#include "tool_error.hpp"
#include "udp_socket.hpp"

namespace sona::tool {
namespace {

constexpr size_t kMaxSonaPacket = SONA_RTP_MAX_PACKET_BYTES + 3;

int32_t suite_of(const std::string &name) {
    const int32_t suite = sonaSrtpSuiteFromName(name.c_str());
    if (suite == SONA_SRTP_NONE)
        throw usage_error("unknown SRTP suite '" + name +
                          "' (AES_CM_128_HMAC_SHA1_80, AES_CM_128_HMAC_SHA1_32, "
                          "AEAD_AES_128_GCM)");
    return suite;
}

SdpFormat sdp_format(int32_t codec) {
    SonaRtpFormat f{};
    sonaRtpFormatOf(codec, &f);
    return {f.payload_type, f.encoding_name, f.clock_rate, f.channels, f.fmtp ? f.fmtp : ""};
}

// Writes the SDP text to `path` ("-": standard output); a file holding a
// key is readable by its owner only.
void write_sdp(const std::string &path, const std::string &text, bool holds_key, bool quiet) {
    OutputFile out(path);
    if (holds_key && !out.is_stdout()) fchmod(out.descriptor(), S_IRUSR | S_IWUSR);
    out.write({reinterpret_cast<const uint8_t *>(text.data()), text.size()});
    out.commit();
    if (holds_key && !quiet)
        std::fprintf(stderr,
                     "sona: send: warning: %s holds the SRTP key: whoever reads it can listen "
                     "to the call and forge its packets; keep it private and delete it after "
                     "the call\n",
                     path == "-" ? "the SDP on standard output" : path.c_str());
}

}  // namespace

struct RtpSender::State {
    sona::RtpSession session;
    std::array<uint8_t, SONA_RTP_MAX_PACKET_BYTES> rtp{};
};

RtpSender::RtpSender(const CodecInfo &codec, int32_t block, bool silence_packets,
                     const RtpOptions &options, const UdpSocket &socket, bool quiet)
    : state_(std::make_unique<State>()) {
    if (options.srtp && options.sdp.empty())
        throw usage_error("--srtp needs --sdp FILE, the file the peer takes the key from");
    SonaRtpFormat format{};
    if (!sonaRtpFormatOf(codec.id, &format))
        throw usage_error(std::string(codec.name) + " has no RTP payload format");
    SonaRtpConfig config{};
    sonaRtpInitConfig(&config, SONA_RTP_SEND, codec.id);
    SessionDescription sdp;
    if (options.srtp) {
        config.srtp_suite = suite_of(options.suite);
        if (!sonaSrtpNewKey(config.srtp_suite, config.srtp_key))
            throw ToolError(kBadInput, "cannot make an SRTP key");
        std::array<char, 64> key{};
        sonaSrtpKeyToInline(config.srtp_suite, config.srtp_key, key.data(),
                            static_cast<int32_t>(key.size()));
        sdp.crypto = SdpCrypto{options.suite, key.data()};
    }
    state_->session = sona::RtpSession(config);
    if (!state_->session) throw ToolError(kBadInput, "cannot make the RTP session");
    if (options.sdp.empty()) return;
    const auto peer = socket.peer();
    sdp.address = peer.address;
    sdp.ipv6 = peer.ipv6;
    sdp.port = peer.port;
    sdp.formats = {sdp_format(codec.id)};
    // Comfort noise only where it is sent, and written first: ffmpeg takes
    // the last a=rtpmap line for the stream's codec.
    if (silence_packets) sdp.formats.insert(sdp.formats.begin(), sdp_format(SONA_CODEC_SILENCE));
    sdp.ptime = block * 1000 / 8000;
    sdp.rtcp_mux = true;
    write_sdp(options.sdp, sdp_text(sdp), options.srtp, quiet);
}

RtpSender::~RtpSender() = default;

std::span<const uint8_t> RtpSender::frame(std::span<const uint8_t> packet, int64_t now_us) {
    const auto r = state_->session.from_sona(packet, now_us, state_->rtp);
    if (r.status != SONA_RTP_OK)
        throw ToolError(kBadInput, std::string("cannot send a packet over RTP: ") +
                                       sonaRtpStatusText(r.status));
    return std::span<const uint8_t>(state_->rtp).first(static_cast<size_t>(r.length));
}

void RtpSender::skip(int32_t samples) { state_->session.skip(samples); }

struct RtpReceiver::State {
    sona::RtpSession session;
    std::array<uint8_t, kMaxSonaPacket> packet{};
    std::map<SonaRtpStatus, uint64_t> refused;
    uint64_t accepted = 0, senders = 0;
    bool quiet = false;
};

RtpReceiver::RtpReceiver(const RtpOptions &options, uint16_t port, bool quiet)
    : state_(std::make_unique<State>()) {
    state_->quiet = quiet;
    SonaRtpConfig config{};
    std::optional<SessionDescription> sdp;
    if (!options.sdp.empty()) sdp = read_sdp(options.sdp);
    // The codecs of the payload types the peer names; static types need no a=rtpmap.
    std::vector<std::pair<int32_t, int32_t>> mapped;
    if (sdp) {
        for (const SdpFormat &f : sdp->formats) {
            if (f.encoding_name.empty()) continue;
            const int32_t codec = sonaRtpCodecOf(f.encoding_name.c_str(), f.clock_rate,
                                                 f.fmtp.empty() ? nullptr : f.fmtp.c_str());
            if (codec == 0 && !quiet)
                std::fprintf(stderr,
                             "sona: receive: %s: payload type %d (%s/%d) is not one the library "
                             "carries; its packets are refused\n",
                             options.sdp.c_str(), f.payload_type, f.encoding_name.c_str(),
                             f.clock_rate);
            if (codec != 0) mapped.emplace_back(f.payload_type, codec);
        }
        if (sdp->port != port && !quiet)
            std::fprintf(stderr, "sona: receive: warning: %s describes port %u, not %u\n",
                         options.sdp.c_str(), sdp->port, port);
    }
    sonaRtpInitConfig(&config, SONA_RTP_RECEIVE, SONA_CODEC_ULAW);
    if (sdp && sdp->crypto) {
        config.srtp_suite = suite_of(sdp->crypto->suite);
        if (!sonaSrtpKeyFromInline(sdp->crypto->inline_key.c_str(), config.srtp_suite,
                                   config.srtp_key))
            throw input_error(options.sdp,
                              "the a=crypto key is not an inline key of " + sdp->crypto->suite);
    }
    state_->session = sona::RtpSession(config);
    if (!state_->session) throw ToolError(kBadInput, "cannot make the RTP session");
    for (const auto &[pt, codec] : mapped)
        state_->session.set_payload_type(pt, static_cast<sona::Codec>(codec));
}

RtpReceiver::~RtpReceiver() = default;

std::optional<std::span<const uint8_t>> RtpReceiver::take(std::span<const uint8_t> datagram,
                                                          int64_t now_us) {
    State &s = *state_;
    if (sonaRtpIsRtcp(datagram.data(), static_cast<int32_t>(datagram.size()))) return std::nullopt;
    SonaRtpPacketInfo info{};
    const auto r = s.session.to_sona(datagram, now_us, s.packet, &info);
    if (r.status != SONA_RTP_OK) {
        if (s.refused[r.status]++ == 0 && !s.quiet)
            std::fprintf(stderr, "sona: receive: refused an RTP packet: %s\n",
                         sonaRtpStatusText(r.status));
        return std::nullopt;
    }
    if (info.new_stream && s.senders++ > 0 && !s.quiet)
        std::fprintf(stderr, "sona: receive: a new sender (SSRC %08x)\n", info.ssrc);
    ++s.accepted;
    return std::span<const uint8_t>(s.packet).first(static_cast<size_t>(r.length));
}

void RtpReceiver::print_stats() const {
    uint64_t refused = 0;
    std::string why;
    for (const auto &[status, count] : state_->refused) {
        refused += count;
        why += (why.empty() ? "" : ", ") + std::to_string(count) + " " + sonaRtpStatusText(status);
    }
    std::fprintf(stderr, "RTP packets: %llu accepted, %llu refused%s%s%s\n",
                 static_cast<unsigned long long>(state_->accepted),
                 static_cast<unsigned long long>(refused), why.empty() ? "" : " (", why.c_str(),
                 why.empty() ? "" : ")");
}

}  // namespace sona::tool
