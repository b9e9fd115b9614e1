// The 17-byte CELP frame: ten LSP indices and four subframes of delay,
// pitch gain, codebook code and codebook gain, packed least significant bit
// first from bit 0 of byte 0; the last four bits are always zero.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/celp/tables.hpp"

namespace sona::celp {

struct SubframeFields {
    int delay;       // absolute delay index (subframes 1 and 3) or delay offset (2 and 4)
    int pitch_gain;  // index into pitch2max5
    int code;        // stochastic codebook code
    int cb_gain;     // index into gainlog5
};

struct FrameFields {
    std::array<int, kOrder> lsp;
    std::array<SubframeFields, kSubframes> sub;
};

// A frame length in 240..480 that makes four whole subframes; anything else
// gives 240, so a wrong length can neither overrun a buffer nor leave samples
// uncoded.
constexpr int valid_frame_length(int32_t n) {
    return (n >= kMinFrame && n <= kMaxFrame && n % kSubframes == 0) ? n : kMinFrame;
}

// Subframes 1 and 3 (s = 0 and 2) carry an absolute delay index.
constexpr bool absolute_delay(int s) { return s % 2 == 0; }

// First delay index of the 32 that a delay offset can reach after index p.
constexpr int delta_window_start(int p) {
    if (p - 15 < 0) return 0;
    if (p + 16 >= kDelayLevels) return kDelayLevels - kDeltaLevels;
    return p - 15;
}

// Writes the 17 bytes of a frame; every field is masked to its width.
void pack_frame(const FrameFields &f, uint8_t *out);

FrameFields unpack_frame(const uint8_t *in);

}  // namespace sona::celp
