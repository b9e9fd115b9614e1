// The packet layer's coder states.
#pragma once

#include <cstdint>

#include "codec_descriptor.hpp"
#include "sona.h"

struct SonaEncState {
    uint8_t codec = 0;                                  // current codec id; 0 = none
    uint16_t counter = 0;                               // sequence number of the next packet
    const sona::CodecDescriptor *descriptor = nullptr;  // the codec of that id; null for none
    void *codec_state = nullptr;  // the codec module's encoder state, if it has one
    SonaVox *vox_detector = nullptr;
};

struct SonaDecState {
    uint8_t codec = 0;           // codec id of the packets being decoded; 0 = none
    uint16_t last_sequence = 0;  // last accepted sequence number
    const sona::CodecDescriptor *descriptor = nullptr;  // the codec of that id; null for none
    void *codec_state = nullptr;  // the codec module's decoder state, if it has one
};

struct SonaVox {
    int32_t hangover;
    int32_t threshold;
    int32_t countdown;
};
