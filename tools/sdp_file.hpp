// SDP (RFC 4566) for the RTP link: the few lines that describe one audio
// stream between two parties, written by `send --rtp` and read by
// `receive --rtp` (as ffmpeg's -sdp_file and Sona's own write them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sona::tool {

struct SdpFormat {
    int32_t payload_type = 0;
    std::string encoding_name;  // empty: a static type with no a=rtpmap line
    int32_t clock_rate = 8000;
    int32_t channels = 1;
    std::string fmtp;  // the a=fmtp parameters, empty for none
};

struct SdpCrypto {
    std::string suite;       // "AES_CM_128_HMAC_SHA1_80", ...
    std::string inline_key;  // "inline:..." with its lifetime, if any
};

struct SessionDescription {
    std::string address;  // the c= line's address
    bool ipv6 = false;
    uint16_t port = 0;               // the m= line's port
    std::vector<SdpFormat> formats;  // in the m= line's order
    std::optional<int32_t> ptime;    // milliseconds per packet
    std::optional<SdpCrypto> crypto;
    bool rtcp_mux = false;
    std::optional<uint16_t> rtcp_port;  // a=rtcp
};

// The SDP text of a description.
std::string sdp_text(const SessionDescription &description);

// Reads the SDP file `path`; throws an input error naming the line for an
// SDP this reader does not take (no audio stream, a line out of form).
SessionDescription read_sdp(const std::string &path);

}  // namespace sona::tool
