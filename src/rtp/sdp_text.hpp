// Small text helpers shared by the SDP reader and writer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sona_rtp.h"

namespace sona::rtp {

// Copies as much of `text` as fits, always NUL-terminated.
template <size_t N>
void copy_text(char (&out)[N], std::string_view text) {
    const size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), n, out);
    out[n] = '\0';
}

// A numeric IPv4 or IPv6 address or a host name: letters, digits and . - :
inline bool is_address(std::string_view a) {
    return !a.empty() && a.size() < 64 && std::all_of(a.begin(), a.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '.' || c == '-' || c == ':';
    });
}

inline const char *direction_name(int32_t direction) {
    switch (direction) {
        case SONA_SDP_SENDONLY: return "sendonly";
        case SONA_SDP_RECVONLY: return "recvonly";
        case SONA_SDP_INACTIVE: return "inactive";
        default: return "sendrecv";
    }
}

}  // namespace sona::rtp
