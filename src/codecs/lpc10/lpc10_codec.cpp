// LPC-10 in the codec table, at 2400 bit/s and in its variable-rate
// variant, which share state types. Variable-rate frames tell their length
// (1, 4 or 7 bytes) by their first byte, but the encoder may write all 7
// bytes of a frame's slot, so a packet reserves 7 per frame.
#include <algorithm>

#include "codec_descriptor.hpp"
#include "codecs/lpc10/lpc10_decoder.hpp"
#include "codecs/lpc10/lpc10_frame.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

constexpr int32_t kFrameSamples = 180;
constexpr int32_t kFrameBytes = 7;
using Frames = FixedFrames<kFrameSamples, kFrameBytes>;

Lpc10EncoderState *encoder(void *st) { return static_cast<Lpc10EncoderState *>(st); }
Lpc10DecoderState *decoder(void *st) { return static_cast<Lpc10DecoderState *>(st); }

void *create_encoder() { return init_lpc10_encoder_state(create_lpc10_encoder_state()); }
void destroy_encoder(void *st) { destroy_lpc10_encoder_state(encoder(st)); }
int32_t encode_frame(void *st, const int16_t *samples, uint8_t *frame) {
    return lpc10_encode(samples, frame, encoder(st));
}
int32_t encode_vbr_frame(void *st, const int16_t *samples, uint8_t *frame) {
    return vbr_lpc10_encode(samples, frame, encoder(st));
}

void *create_decoder() { return init_lpc10_decoder_state(create_lpc10_decoder_state()); }
void reset_decoder(void *st) { init_lpc10_decoder_state(decoder(st)); }
void destroy_decoder(void *st) { destroy_lpc10_decoder_state(decoder(st)); }
int32_t decode_frame(void *st, const uint8_t *frame, int16_t *samples) {
    return lpc10_decode(frame, samples, decoder(st));
}
int32_t conceal_frame(void *st, int16_t *samples) { return lpc10::conceal(*decoder(st), samples); }
void fade_decoder(void *st, float level) { lpc10::fade(*decoder(st), level); }

// Room for as many frames as the payload could hold at full length, and at
// least for one.
int64_t vbr_decode_room(int32_t length) {
    if (length <= 0) return -1;
    return std::max<int64_t>(kFrameSamples, int64_t{length / kFrameBytes} * kFrameSamples);
}

// Walks the payload frame by frame. A payload that would overrun the
// output is rejected as a whole; a truncated last frame is not read.
int32_t vbr_decode(void *st, const uint8_t *payload, int32_t length, int16_t *samples,
                   int32_t capacity) {
    int32_t offset = 0, written = 0;
    while (offset < length) {
        if (capacity - written < kFrameSamples) return 0;
        const int32_t frame_length = vbr_lpc10_frame_length(payload[offset]);
        if (frame_length > length - offset) break;
        int32_t frame_bytes = 0;
        written += vbr_lpc10_decode(payload + offset, samples + written, decoder(st), &frame_bytes);
        offset += frame_length;
    }
    return written;
}

}  // namespace

extern constinit const CodecDescriptor lpc10_codec{
    .name = "lpc10",
    .id = SONA_CODEC_LPC10,
    .samples_per_frame = kFrameSamples,
    .bytes_per_frame = kFrameBytes,
    .bit_rate = frame_bit_rate(kFrameSamples, kFrameBytes),
    .delay_samples = 885,  // measured on the loudness of speech-like material
    .variable_frames = false,
    .create_encoder = create_encoder,
    .destroy_encoder = destroy_encoder,
    .max_payload = Frames::max_payload,
    .encode = Frames::encode<encode_frame>,
    .create_decoder = create_decoder,
    .reset_decoder = reset_decoder,
    .destroy_decoder = destroy_decoder,
    .decode_room = Frames::decode_room,
    .decode = Frames::decode<decode_frame>,
    .conceal = Frames::conceal<conceal_frame>,
    .fade_decoder = fade_decoder,
};

extern constinit const CodecDescriptor vbr_lpc10_codec{
    .name = "vbr-lpc10",
    .id = SONA_CODEC_VBR_LPC10,
    .samples_per_frame = kFrameSamples,
    .bytes_per_frame = kFrameBytes,
    .bit_rate = frame_bit_rate(kFrameSamples, kFrameBytes),
    .delay_samples = 885,  // measured on the loudness of speech-like material
    .variable_frames = true,
    .create_encoder = create_encoder,
    .destroy_encoder = destroy_encoder,
    .max_payload = Frames::max_payload,
    .encode = Frames::encode<encode_vbr_frame>,
    .create_decoder = create_decoder,
    .reset_decoder = reset_decoder,
    .destroy_decoder = destroy_decoder,
    .decode_room = vbr_decode_room,
    .decode = vbr_decode,
    .conceal = Frames::conceal<conceal_frame>,
    .fade_decoder = fade_decoder,
};

}  // namespace sona
