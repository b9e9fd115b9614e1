// The live link over RTP (send --rtp, receive --rtp): Sona packets framed
// as RTP or SRTP for peers that speak RTP, the stream described by an SDP
// file. Builds without RTP in the library refuse --rtp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "codec_catalog.hpp"
#include "commands.hpp"

namespace sona::tool {

class UdpSocket;

// Turns the Sona packets of `send` into RTP or SRTP packets.
class RtpSender {
public:
    // The session for `codec`'s packets of `block` samples to the peer of
    // `socket` (with comfort noise when `silence_packets`); writes the SDP
    // file the options name. Throws a usage error for a codec with no RTP
    // payload format.
    RtpSender(const CodecInfo &codec, int32_t block, bool silence_packets,
              const RtpOptions &options, const UdpSocket &socket, bool quiet);
    ~RtpSender();
    RtpSender(const RtpSender &) = delete;
    RtpSender &operator=(const RtpSender &) = delete;

    // The RTP packet of a Sona packet sent at `now_us`, valid until the next
    // call; empty when it makes none (comfort noise already sent).
    std::span<const uint8_t> frame(std::span<const uint8_t> packet, int64_t now_us);
    // A block that made no packet (voice activation).
    void skip(int32_t samples);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Turns the RTP or SRTP packets `receive` gets into Sona packets.
class RtpReceiver {
public:
    // The session the SDP file of the options describes (payload types,
    // key), or the default payload types without one.
    RtpReceiver(const RtpOptions &options, uint16_t port, bool quiet);
    ~RtpReceiver();
    RtpReceiver(const RtpReceiver &) = delete;
    RtpReceiver &operator=(const RtpReceiver &) = delete;

    // The Sona packet of a datagram that arrived at `now_us`, valid until
    // the next call; nullopt for one refused (counted, and the first of
    // each kind reported on stderr) and for RTCP.
    std::optional<std::span<const uint8_t>> take(std::span<const uint8_t> datagram, int64_t now_us);
    // The counts of refused packets, on stderr at the end.
    void print_stats() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sona::tool
