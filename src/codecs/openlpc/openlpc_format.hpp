// The OpenLPC frame: 7 bytes per frame of 320 or 250 samples.
//   byte 0     pitch code P (0 = no pitch), period 25 * 8^(P/256) samples
//   byte 1     gain code << 2 | second half voiced << 1 | first half voiced
//   bytes 2..6 40-bit little-endian block of the ten reflection-coefficient
//              codes, k1 in the highest field, k10 in the lowest
#pragma once

#include <array>
#include <cstdint>

namespace sona::openlpc {

constexpr int32_t sizeofparm = 7;                                          // bytes per frame
constexpr float logmaxminper = 2.0794415416798357f;                        // ln(200 / 25)
constexpr std::array<int, 10> parambits = {6, 5, 5, 4, 4, 3, 3, 3, 3, 2};  // k1..k10

constexpr int kMaxBuffer = 1000;  // longest analysis buffer
constexpr int kMaxFrame = 667;
constexpr int kDefaultFrame = 320;

// The analysis buffer: one and a half frames.
constexpr int32_t buffer_length(int32_t frame_len) { return frame_len * 3 / 2; }
static_assert(buffer_length(kMaxFrame) <= kMaxBuffer && buffer_length(kMaxFrame + 1) > kMaxBuffer);

// Frame lengths whose buffer fits; any other gives the default.
constexpr int32_t frame_length(int32_t requested) {
    return requested >= 2 && requested <= kMaxFrame ? requested : kDefaultFrame;
}

// 2 / pi and pi / 2, the scale of the arcsine domain of k1 and k2.
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kHalfPi = 1.5707963267948966;

}  // namespace sona::openlpc
