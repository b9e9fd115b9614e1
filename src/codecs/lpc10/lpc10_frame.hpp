// LPC-10 frame layout and parameter coding: quantisation and packing on
// the encoder side, unpacking and parameter decoding on the decoder side.
// A frame is 54 bits in 7 bytes, fields least significant bit first; the
// variable-rate variant shortens silent frames to 1 byte and unvoiced
// frames to 4.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/lpc10/lpc10_tables.hpp"

namespace sona {

// Length in bytes (1, 4 or 7) of the variable-rate frame whose first byte
// this is, told by the pitch code in its low 7 bits.
int32_t vbr_lpc10_frame_length(uint8_t first);

}  // namespace sona

namespace sona::lpc10 {

// Parameters of one frame as the analysis hands them over.
struct AnalysedFrame {
    std::array<int32_t, 2> voice;  // half-frame voicing, 1 voiced
    int32_t pitch_index;           // 1..60, used when both halves are voiced
    float rms;
    std::array<float, kOrder> rc;
};

// The coded fields of one frame.
struct FrameCodes {
    int32_t pitch;
    int32_t rms;
    std::array<int32_t, kOrder> rc;
};

// Parameters of one frame as synthesis takes them.
struct DecodedFrame {
    std::array<int32_t, 2> voice;
    int32_t pitch;  // lag in samples
    float rms;
    std::array<float, kOrder> rc;
};

FrameCodes quantise(const AnalysedFrame &frame);

// Writes all 7 bytes of the slot and returns the frame's length.
int32_t pack_frame(const FrameCodes &codes, bool vbr, uint8_t *out);

// Reads only the bytes of the frame and reports its length.
FrameCodes unpack_frame(const uint8_t *frame, bool vbr, int32_t *length);

// held_pitch is the decoder's lag for frames that carry none.
DecodedFrame decode_codes(const FrameCodes &codes, bool vbr, int32_t &held_pitch);

}  // namespace sona::lpc10
