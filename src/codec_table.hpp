// The packet layer's view of the codec modules: one entry per codec id,
// with the frame geometry and adapters to the module's own functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sona {

struct CodecOps {
    int32_t frame_samples = 0;  // samples per frame; 0 for the whole-block waveform codecs
    int32_t frame_bytes = 0;    // bytes per frame; the longest frame for variable-length codecs

    // Encoder side. create_encoder returns a ready state or null when memory
    // runs out; a codec without encoder state leaves it null.
    void *(*create_encoder)() = nullptr;
    void (*destroy_encoder)(void *state) = nullptr;
    void (*prepare_encoder)(void *state) = nullptr;  // applies the per-packet settings; may be null
    int32_t (*encode_frame)(void *state, const int16_t *samples, uint8_t *frame) = nullptr;

    // Decoder side, as above. reset_decoder re-initialises a state in place.
    void *(*create_decoder)() = nullptr;
    void (*reset_decoder)(void *state) = nullptr;
    void (*destroy_decoder)(void *state) = nullptr;
    int32_t (*decode_frame)(void *state, const uint8_t *frame, int16_t *samples) = nullptr;

    // Variable-length frames: the length of the frame that starts with
    // this byte. Null when every frame is frame_bytes long.
    int32_t (*frame_length)(uint8_t first_byte) = nullptr;
};

// Codec ids are the low six bits of a packet's first byte.
constexpr int32_t kCodecIds = 64;
extern const std::array<const CodecOps *, kCodecIds> codec_table;

// The entry of a codec id, or null for ids that carry no codec.
inline const CodecOps *codec_ops(int32_t id) {
    return id >= 0 && id < kCodecIds ? codec_table[static_cast<size_t>(id)] : nullptr;
}

}  // namespace sona
