// The receiving end of the live link (sona receive), apart from its socket
// and clock: what it makes of each datagram, so that it can be driven
// without a network.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands.hpp"
#include "sona.hpp"
#include "udp_socket.hpp"

namespace sona::tool {

// The key, taken from the sender's header, and the playout buffer, made for
// the first packet accepted: at the rate asked for where a buffer plays at
// it, else at the rate of that packet's codec. Whatever it cannot parse or authenticate, from any
// address, is ignored and counted, and the wait for a sender it can take goes on. An unkeyed link
// has nothing to tell the sender's packets from anyone else's but their address: it follows the
// address of the first packet it accepts, and ignores (and counts) the datagrams of others.
class Reception {
public:
    // Throws ToolError for a bad key file, or when memory runs out.
    Reception(const DecoderOptions &dec, const CommonOptions &common,
              std::optional<int32_t> rate = std::nullopt);

    // Takes one datagram; true when it is a packet the playout buffer
    // accepted, the only thing that counts as the sender's activity.
    bool take(std::span<const uint8_t> datagram, const UdpSocket::Address &from, int64_t now_ms);

    // Takes a packet of an unkeyed stream that has no header (RTP, whose
    // layer has checked it): the playout buffer starts with the first. True
    // when the buffer accepted it.
    bool take_rtp(std::span<const uint8_t> packet, int64_t now_ms);

    bool ready() const { return static_cast<bool>(playout_); }
    // The rate the buffer plays at, once it is made.
    int32_t rate() const { return playout_rate_; }
    sona::Playout &playout() { return playout_; }
    // Datagrams that could not be parsed or authenticated.
    uint64_t ignored() const { return ignored_; }
    // Datagrams from other addresses than the sender's, on an unkeyed link.
    uint64_t from_others() const { return others_; }

private:
    void take_header(std::span<const uint8_t> datagram);
    // Puts the packet into the buffer, making the buffer for a first packet
    // (and dropping it again when the packet is refused, so that only an
    // accepted packet chooses the rate).
    bool put(std::span<const uint8_t> packet, const sona::Key *key, int64_t now_ms);
    // Notes each kind of refused header once (a few kinds at most).
    void ignore_header(const std::string &why);

    const CommonOptions &common_;
    std::optional<int32_t> rate_;  // the rate asked for, when a buffer plays at it
    int32_t playout_rate_ = 8000;
    sona::Decoder decoder_;
    sona::Key key_;
    sona::Playout playout_;
    std::vector<uint8_t> header_;
    bool other_sender_ = false;
    UdpSocket::Address sender_;
    bool latched_ = false;
    uint64_t ignored_ = 0, others_ = 0;
    std::vector<std::string> notes_;
};

}  // namespace sona::tool
