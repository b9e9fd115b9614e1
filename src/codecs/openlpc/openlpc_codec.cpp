// OpenLPC in the codec table: one module at two frame lengths, fixed when a
// state is made or reset.
#include "codec_descriptor.hpp"
#include "codecs/openlpc/openlpc_decoder.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

constexpr int32_t kFrameBytes = 7;

OpenlpcEncoderState *encoder(void *st) { return static_cast<OpenlpcEncoderState *>(st); }
OpenlpcDecoderState *decoder(void *st) { return static_cast<OpenlpcDecoderState *>(st); }

template <int32_t FrameSamples>
void *create_encoder() {
    OpenlpcEncoderState *st = create_openlpc_encoder_state();
    if (st) init_openlpc_encoder_state(st, FrameSamples);
    return st;
}
void destroy_encoder(void *st) { destroy_openlpc_encoder_state(encoder(st)); }
int32_t encode_frame(void *st, const int16_t *samples, uint8_t *frame) {
    return openlpc_encode(samples, frame, encoder(st));
}

template <int32_t FrameSamples>
void reset_decoder(void *st) {
    init_openlpc_decoder_state(decoder(st), FrameSamples);
}
template <int32_t FrameSamples>
void *create_decoder() {
    OpenlpcDecoderState *st = create_openlpc_decoder_state();
    if (st) reset_decoder<FrameSamples>(st);
    return st;
}
void destroy_decoder(void *st) { destroy_openlpc_decoder_state(decoder(st)); }
int32_t decode_frame(void *st, const uint8_t *frame, int16_t *samples) {
    return openlpc_decode(frame, samples, decoder(st));
}
int32_t conceal_frame(void *st, int16_t *samples) {
    return openlpc::conceal(*decoder(st), samples);
}
void fade_decoder(void *st, float level) { openlpc::fade(*decoder(st), level); }

template <int32_t FrameSamples>
constexpr CodecDescriptor descriptor(const char *name, int32_t id, int32_t delay) {
    using Frames = FixedFrames<FrameSamples, kFrameBytes>;
    return {
        .name = name,
        .id = id,
        .samples_per_frame = FrameSamples,
        .bytes_per_frame = kFrameBytes,
        .bit_rate = frame_bit_rate(FrameSamples, kFrameBytes),
        .delay_samples = delay,
        .variable_frames = false,
        .create_encoder = create_encoder<FrameSamples>,
        .destroy_encoder = destroy_encoder,
        .max_payload = Frames::max_payload,
        .encode = Frames::template encode<encode_frame>,
        .create_decoder = create_decoder<FrameSamples>,
        .reset_decoder = reset_decoder<FrameSamples>,
        .destroy_decoder = destroy_decoder,
        .decode_room = Frames::decode_room,
        .decode = Frames::template decode<decode_frame>,
        .conceal = Frames::template conceal<conceal_frame>,
        .fade_decoder = fade_decoder,
    };
}

}  // namespace

// The delays are measured on the loudness of speech-like material.
extern constinit const CodecDescriptor openlpc_1400_codec =
    descriptor<320>("openlpc-1400", SONA_CODEC_OPENLPC_1400, 164);
extern constinit const CodecDescriptor openlpc_1800_codec =
    descriptor<250>("openlpc-1800", SONA_CODEC_OPENLPC_1800, 136);

}  // namespace sona
