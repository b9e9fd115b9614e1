// The receiving end of the live link (sona receive), apart from its socket
// and clock: what it makes of each datagram, so that it can be driven
// without a network.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "commands.hpp"
#include "sona.hpp"
#include "udp_socket.hpp"

namespace sona::tool {

// The key and the playout buffer, made when the sender's header arrives.
// Whatever it cannot parse or authenticate, from any address, is ignored
// and counted, and the wait for a sender it can take goes on. An unkeyed
// link has nothing to tell the sender's packets from anyone else's but
// their address: it follows the address of the first packet it accepts,
// and ignores (and counts) the datagrams of others.
class Reception {
public:
    // Throws ToolError for a bad key file, or when memory runs out.
    Reception(const DecoderOptions &dec, const CommonOptions &common);

    // Takes one datagram; true when it is a packet the playout buffer
    // accepted, the only thing that counts as the sender's activity.
    bool take(std::span<const uint8_t> datagram, const UdpSocket::Address &from, int64_t now_ms);

    // Takes a packet of an unkeyed stream that has no header (RTP, whose
    // layer has checked it): the playout buffer starts with the first. True
    // when the buffer accepted it.
    bool take_rtp(std::span<const uint8_t> packet, int64_t now_ms);

    bool ready() const { return static_cast<bool>(playout_); }
    sona::Playout &playout() { return playout_; }
    // Datagrams that could not be parsed or authenticated.
    uint64_t ignored() const { return ignored_; }
    // Datagrams from other addresses than the sender's, on an unkeyed link.
    uint64_t from_others() const { return others_; }

private:
    void take_header(std::span<const uint8_t> datagram);
    // Notes each kind of refused header once (a few kinds at most).
    void ignore_header(const std::string &why);

    const CommonOptions &common_;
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
