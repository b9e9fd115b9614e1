// A UDP socket for the live link: a sender connected to one address, or a
// receiver bound to a port. Datagrams go out whole or not at all.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sona::tool {

class UdpSocket {
public:
    // A socket that sends to "HOST:PORT" ("[ADDRESS]:PORT" for IPv6
    // addresses). Throws a usage error for a malformed or unknown address.
    static UdpSocket connected(const std::string &host_port);
    // A socket that receives on `port` at `address` (empty: every interface,
    // IPv6 and IPv4). Throws ToolError when it cannot be bound.
    static UdpSocket bound(const std::string &address, uint16_t port);

    UdpSocket(UdpSocket &&other) noexcept;
    UdpSocket &operator=(UdpSocket &&) = delete;
    UdpSocket(const UdpSocket &) = delete;
    ~UdpSocket();

    // The numeric address and port a connected socket sends to.
    struct Peer {
        std::string address;
        uint16_t port;
        bool ipv6;
    };
    Peer peer() const;

    // Sends one datagram; a receiver that is not there yet (connection
    // refused) is no error. Throws ToolError for any other failure.
    void send(std::span<const uint8_t> datagram);
    // Where a datagram came from, or goes to.
    struct Address {
        sockaddr_storage storage{};
        socklen_t length = 0;
    };
    // Sends one datagram to `to` (an unconnected socket), as send() does.
    void send_to(std::span<const uint8_t> datagram, const Address &to);
    // As receive(), and where the datagram came from.
    std::optional<size_t> receive_from(std::span<uint8_t> buffer, int timeout_ms, Address &from);

    // Waits up to `timeout_ms` for a datagram and returns its length (cut to
    // buffer.size()); nullopt when none came, or a signal interrupted the wait.
    std::optional<size_t> receive(std::span<uint8_t> buffer, int timeout_ms);

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    int fd_;
};

// Whether two addresses are one: family, address and port.
bool same_address(const UdpSocket::Address &a, const UdpSocket::Address &b);
// An address and its port as numeric text, for messages.
std::string address_text(const UdpSocket::Address &a);

}  // namespace sona::tool
