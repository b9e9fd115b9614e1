// Big-endian fields, as packets and RTP headers carry them, read and
// written as whole words (one load or store and a byte swap each).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sona {

template <typename T>
inline T swap_to_big(T value) {
    static_assert(std::is_unsigned_v<std::make_unsigned_t<T>> && sizeof(T) <= 8);
    if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) {
        return value;
    } else if constexpr (sizeof(T) == 2) {
        return static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(value)));
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(value)));
    } else {
        return static_cast<T>(__builtin_bswap64(static_cast<uint64_t>(value)));
    }
}

template <typename T>
inline void store_be(uint8_t *p, T value) {
    const T big = swap_to_big(value);
    std::memcpy(p, &big, sizeof big);
}

template <typename T>
inline T load_be(const uint8_t *p) {
    T big;
    std::memcpy(&big, p, sizeof big);
    return swap_to_big(big);
}

inline void put_be16(uint8_t *p, uint16_t v) { store_be(p, v); }

inline uint16_t get_be16(const uint8_t *p) { return load_be<uint16_t>(p); }

}  // namespace sona
