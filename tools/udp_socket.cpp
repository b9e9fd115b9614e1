/*
 * Resolves addresses with getaddrinfo, opens UDP sockets on the result and moves datagrams through
 * them. The two factories, connected and bound, each hand the raw descriptor to a UdpSocket as
 * soon as it exists, so its destructor closes it when a later step throws. A connected socket uses
 * send and can report its peer, while a bound one takes in datagrams with receive_from, whose
 * Address can be passed back to send_to for a reply. Addresses that do not resolve are thrown as
 * usage errors, failed socket calls as input errors, and a refused or interrupted transfer is not
 * thrown at all.
 */
#include "udp_socket.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "tool_error.hpp"

namespace sona::tool {
namespace {

struct AddrInfoFree {
    void operator()(addrinfo *a) const { freeaddrinfo(a); }
};
using AddrInfo = std::unique_ptr<addrinfo, AddrInfoFree>;

// Gives back the whole result list, of which the callers use the first entry. AI_NUMERICSERV makes
// a port such as "http" fail instead of being looked up as a service name. `what` is used only in
// the error message.
AddrInfo resolve(const char *host, const char *port, int flags, const std::string &what) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (const int e = getaddrinfo(host, port, &hints, &found); e != 0)
        throw usage_error("cannot use the address " + what + ": " + gai_strerror(e));
    return AddrInfo(found);
}

// Reads errno, so it has to run before another library call can overwrite the failed call's code.
[[noreturn]] void socket_error(const std::string &what) {
    throw ToolError(kBadInput, what + ": " + std::strerror(errno));
}

}  // namespace

// Family, address and port (an IPv6 flow label may change from datagram to datagram).
bool same_address(const UdpSocket::Address &a, const UdpSocket::Address &b) {
    if (a.storage.ss_family != b.storage.ss_family) return false;
    // Compared field by field, because a memcmp of the whole structure would also take in padding
    // and, for IPv6, the flow label.
    if (a.storage.ss_family == AF_INET) {
        const auto &x = reinterpret_cast<const sockaddr_in &>(a.storage);
        const auto &y = reinterpret_cast<const sockaddr_in &>(b.storage);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.storage.ss_family == AF_INET6) {
        const auto &x = reinterpret_cast<const sockaddr_in6 &>(a.storage);
        const auto &y = reinterpret_cast<const sockaddr_in6 &>(b.storage);
        // The scope id tells apart equal link-local addresses that belong to different interfaces.
        return x.sin6_port == y.sin6_port && x.sin6_scope_id == y.sin6_scope_id &&
               std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    // Other families are compared as raw bytes over the stored length. Two default-constructed
    // addresses end here with length 0 and are equal.
    return a.length == b.length &&
           std::memcmp(&a.storage, &b.storage, static_cast<size_t>(a.length)) == 0;
}

std::string address_text(const UdpSocket::Address &a) {
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&a.storage), a.length, host, sizeof host,
                    port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "an unknown address";
    // Appended piece by piece: g++ 12 misreads "[" + std::string as overlapping copies.
    std::string text;
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    if (a.storage.ss_family == AF_INET6) text += '[';
    text += host;
    if (a.storage.ss_family == AF_INET6) text += ']';
    text += ':';
    text += port;
    return text;
}

UdpSocket UdpSocket::connected(const std::string &host_port) {
    // The last colon separates the port, since an IPv6 host has colons of its own:
    // "localhost:5000" splits at index 9 into "localhost" and "5000". A missing colon, an empty
    // host or an empty port is refused.
    const size_t colon = host_port.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == host_port.size())
        throw usage_error("the address must be HOST:PORT, not '" + host_port + "'");
    std::string host = host_port.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const AddrInfo to = resolve(host.c_str(), host_port.c_str() + colon + 1, 0, host_port);
    const int fd = socket(to->ai_family, to->ai_socktype, to->ai_protocol);
    if (fd < 0) socket_error("cannot make a UDP socket");
    // Owns fd from here on, so a failing connect does not leak it.
    UdpSocket s(fd);
    if (connect(fd, to->ai_addr, to->ai_addrlen) != 0) socket_error(host_port);
    return s;
}

UdpSocket UdpSocket::bound(const std::string &address, uint16_t port) {
    const std::string port_text = std::to_string(port);
    // With AI_PASSIVE a null host resolves to the wildcard address, which is how an empty
    // `address` comes to mean every interface.
    const AddrInfo at = resolve(address.empty() ? nullptr : address.c_str(), port_text.c_str(),
                                AI_PASSIVE, address + ":" + port_text);
    const int fd = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
    if (fd < 0) socket_error("cannot make a UDP socket");
    UdpSocket s(fd);
    // Has to be set before bind. IPv4 senders then show up in receive_from as IPv4-mapped IPv6
    // addresses.
    if (at->ai_family == AF_INET6) {
        const int off = 0;  // IPv4 senders too, on the wildcard address
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (bind(fd, at->ai_addr, at->ai_addrlen) != 0)
        socket_error("cannot receive on port " + port_text);
    return s;
}

// The -1 left behind keeps the moved-from object's destructor from closing a descriptor it no
// longer owns.
UdpSocket::UdpSocket(UdpSocket &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) close(fd_);
}

UdpSocket::Peer UdpSocket::peer() const {
    sockaddr_storage at{};
    socklen_t length = sizeof at;
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (getpeername(fd_, reinterpret_cast<sockaddr *>(&at), &length) != 0)
        socket_error("cannot tell the peer's address");
    if (getnameinfo(reinterpret_cast<sockaddr *>(&at), length, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        throw ToolError(kBadInput, "cannot tell the peer's address");
    // NI_NUMERICSERV made the port plain digits, so stoi can parse it.
    return {host, static_cast<uint16_t>(std::stoi(port)), at.ss_family == AF_INET6};
}

void UdpSocket::send(std::span<const uint8_t> datagram) {
    if (::send(fd_, datagram.data(), datagram.size(), 0) >= 0) return;
    // On a connected socket the refusal usually stems from an earlier datagram, reported on this
    // call. The current datagram is not sent again.
    if (errno == ECONNREFUSED || errno == EINTR) return;
    socket_error("cannot send");
}

void UdpSocket::send_to(std::span<const uint8_t> datagram, const Address &to) {
    if (sendto(fd_, datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr *>(&to.storage), to.length) >= 0)
        return;
    if (errno == ECONNREFUSED || errno == EINTR) return;
    socket_error("cannot send");
}

std::optional<size_t> UdpSocket::receive(std::span<uint8_t> buffer, int timeout_ms) {
    Address from;
    return receive_from(buffer, timeout_ms, from);
}

std::optional<size_t> UdpSocket::receive_from(std::span<uint8_t> buffer, int timeout_ms,
                                              Address &from) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready < 0 && errno != EINTR) socket_error("cannot receive");
    if (ready <= 0) return std::nullopt;
    // recvfrom reads this as the room available and overwrites it with the actual size, so it is
    // set anew on each call.
    from.length = sizeof from.storage;
    const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC,
                               reinterpret_cast<sockaddr *>(&from.storage), &from.length);
    if (n < 0) {
        if (errno == EINTR || errno == ECONNREFUSED) return std::nullopt;
        socket_error("cannot receive");
    }
    // MSG_TRUNC makes n the datagram's full length even when it did not fit: 1500 bytes arriving
    // in a 1000-byte buffer give n = 1500 and a result of 1000. An empty datagram returns 0, which
    // differs from nullopt.
    return std::min(static_cast<size_t>(n), buffer.size());
}

}  // namespace sona::tool
