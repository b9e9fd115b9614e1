// The 33-byte GSM 06.10 frame: a 0xD signature nibble and the 76
// parameters, most significant bit first.
#pragma once

#include <array>
#include <cstdint>

namespace sona::gsm {

inline constexpr int frame_bytes = 33;
inline constexpr int frame_samples = 160;
inline constexpr int subframe_samples = 40;
inline constexpr int rpe_pulses = 13;

struct Subframe {
    int32_t Nc;                           // lag, 7 bits
    int32_t bc;                           // gain code, 2 bits
    int32_t Mc;                           // grid, 2 bits
    int32_t xmaxc;                        // block amplitude, 6 bits
    std::array<int32_t, rpe_pulses> xMc;  // pulses, 3 bits each
};

struct Frame {
    std::array<int32_t, 8> LARc;  // 6, 6, 5, 5, 4, 4, 3, 3 bits
    std::array<Subframe, 4> sub;
};

// Writes the frame's 33 bytes; every field keeps only its own bits.
void pack_frame(const Frame &f, uint8_t *bytes);

// Reads 33 bytes; false when the signature nibble is not 0xD.
bool unpack_frame(const uint8_t *bytes, Frame &f);

}  // namespace sona::gsm
