// The live link over RTP (send --rtp, receive --rtp): Sona packets framed
// as RTP or SRTP for peers that speak RTP, the stream described by an SDP
// file, with RTCP reports once a second each way (on the RTP port, or on the
// next one up for a peer whose SDP has no a=rtcp-mux). Builds without RTP in
// the library refuse --rtp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "codec_catalog.hpp"
#include "commands.hpp"
#include "sona.h"
#include "udp_socket.hpp"

namespace sona::tool {

// Turns the Sona packets of `send` into RTP or SRTP packets.
class RtpSender {
public:
    // The session for `codec`'s packets of `block` samples to the peer of
    // `socket` (with comfort noise when `silence_packets`); writes the SDP
    // file the options name. Throws a usage error for a codec with no RTP
    // payload format.
    RtpSender(const host::CodecInfo &codec, int32_t block, bool silence_packets,
              const RtpOptions &options, const UdpSocket &socket, bool quiet);
    ~RtpSender();
    RtpSender(const RtpSender &) = delete;
    RtpSender &operator=(const RtpSender &) = delete;

    // The RTP packet of a Sona packet sent at `now_us`, valid until the next
    // call; empty when it makes none (comfort noise already sent).
    std::span<const uint8_t> frame(std::span<const uint8_t> packet, int64_t now_us);
    // A block that made no packet (voice activation).
    void skip(int32_t samples);
    // Reads the peer's reports that reach `socket` within `wait_ms`, each
    // timed by `clock_us` as it comes, then sends a sender report when one
    // is due.
    void rtcp(UdpSocket &socket, const std::function<int64_t()> &clock_us, int wait_ms);
    // What the peer's reports said (round-trip time, its loss and jitter
    // of our packets), on stderr at the end.
    void print_stats() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Turns the RTP or SRTP packets `receive` gets into Sona packets.
class RtpReceiver {
public:
    // The session the SDP file of the options describes (payload types,
    // key), or the default payload types without one; it receives on
    // `socket`, bound to `port` at `address`.
    RtpReceiver(const RtpOptions &options, UdpSocket &socket, const std::string &address,
                uint16_t port, bool quiet);
    ~RtpReceiver();
    RtpReceiver(const RtpReceiver &) = delete;
    RtpReceiver &operator=(const RtpReceiver &) = delete;

    // The Sona packet of a datagram from `from` that arrived at `now_us`,
    // valid until the next call; nullopt for one refused (counted, and the
    // first of each kind reported on stderr) and for RTCP, which is read.
    std::optional<std::span<const uint8_t>> take(std::span<const uint8_t> datagram, int64_t now_us,
                                                 const UdpSocket::Address &from);
    // Reads the reports waiting on the RTCP port and sends a receiver
    // report, with the playout buffer's counts, when one is due.
    void rtcp(int64_t now_us, const SonaPlayoutStats &stats);
    // The counts of refused packets and what the sender's reports said, on
    // stderr at the end.
    void print_stats() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sona::tool
