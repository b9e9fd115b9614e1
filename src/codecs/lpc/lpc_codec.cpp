// LPC 4800 bit/s in the codec table.
#include "codec_descriptor.hpp"
#include "codecs/lpc/lpc_decoder.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

constexpr int32_t kFrameSamples = 160;
constexpr int32_t kFrameBytes = 12;
using Frames = FixedFrames<kFrameSamples, kFrameBytes>;

LpcEncoderState *encoder(void *st) { return static_cast<LpcEncoderState *>(st); }
LpcDecoderState *decoder(void *st) { return static_cast<LpcDecoderState *>(st); }

void *create_encoder() {
    LpcEncoderState *st = create_lpc_encoder_state();
    if (st) init_lpc_encoder_state(st);
    return st;
}
void destroy_encoder(void *st) { destroy_lpc_encoder_state(encoder(st)); }
int32_t encode_frame(void *st, const int16_t *samples, uint8_t *frame) {
    return lpc_encode(samples, frame, encoder(st));
}

void *create_decoder() {
    LpcDecoderState *st = create_lpc_decoder_state();
    if (st) init_lpc_decoder_state(st);
    return st;
}
void reset_decoder(void *st) { init_lpc_decoder_state(decoder(st)); }
void destroy_decoder(void *st) { destroy_lpc_decoder_state(decoder(st)); }
int32_t decode_frame(void *st, const uint8_t *frame, int16_t *samples) {
    return lpc_decode(frame, samples, decoder(st));
}
int32_t conceal_frame(void *st, int16_t *samples) { return lpc::conceal(*decoder(st), samples); }
void fade_decoder(void *st, float level) { lpc::fade(*decoder(st), level); }

}  // namespace

extern constinit const CodecDescriptor lpc_codec{
    .name = "lpc",
    .id = SONA_CODEC_LPC,
    .samples_per_frame = kFrameSamples,
    .bytes_per_frame = kFrameBytes,
    .bit_rate = frame_bit_rate(kFrameSamples, kFrameBytes),
    .delay_samples = 197,  // measured on the loudness of speech-like material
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

}  // namespace sona
