// Big-endian fields of RTP and RTCP headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sona::rtp {

template <typename T>
inline void store_be(uint8_t *p, T value) {
    // The top byte goes first: a uint16_t 0x1234 is shifted by 8, then by 0.
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
}

template <typename T>
inline T load_be(const uint8_t *p) {
    T value = 0;
    // Each earlier byte moves up eight bits: 0x12, 0x34 give 0x1234.
    for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value << 8 | p[i]);
    return value;
}

}  // namespace sona::rtp
