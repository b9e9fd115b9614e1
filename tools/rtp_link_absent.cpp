// The RTP link in builds of the library without RTP (no libsrtp2): --rtp
// is refused.
#include "rtp_link.hpp"
#include "tool_error.hpp"

namespace sona::tool {
namespace {

[[noreturn]] void absent() {
    throw usage_error("--rtp: this build of the library has no RTP (libsrtp2 was not found)");
}

}  // namespace

struct RtpSender::State {};
struct RtpReceiver::State {};

RtpSender::RtpSender(const CodecInfo &, int32_t, bool, const RtpOptions &, const UdpSocket &,
                     bool) {
    absent();
}
RtpSender::~RtpSender() = default;
std::span<const uint8_t> RtpSender::frame(std::span<const uint8_t>, int64_t) { absent(); }
void RtpSender::skip(int32_t) {}
void RtpSender::rtcp(UdpSocket &, const std::function<int64_t()> &, int) {}
void RtpSender::print_stats() const {}

RtpReceiver::RtpReceiver(const RtpOptions &, UdpSocket &, const std::string &, uint16_t, bool) {
    absent();
}
RtpReceiver::~RtpReceiver() = default;
std::optional<std::span<const uint8_t>> RtpReceiver::take(std::span<const uint8_t>, int64_t,
                                                          const UdpSocket::Address &) {
    absent();
}
void RtpReceiver::rtcp(int64_t, const SonaPlayoutStats &) {}
void RtpReceiver::print_stats() const {}

}  // namespace sona::tool
