// CELP in the codec table: one module at three frame lengths, fixed when a
// state is made or reset; the search settings are passed before every
// packet, size first.
#include "codec_descriptor.hpp"
#include "codecs/celp/celp_decoder.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

constexpr int32_t kFrameBytes = 17;

CelpEncoderState *encoder(void *st) { return static_cast<CelpEncoderState *>(st); }
CelpDecoderState *decoder(void *st) { return static_cast<CelpDecoderState *>(st); }

template <int32_t FrameSamples>
void *create_encoder() {
    CelpEncoderState *st = create_celp_encoder_state();
    if (st) init_celp_encoder_state(st, FrameSamples);
    return st;
}
void destroy_encoder(void *st) { destroy_celp_encoder_state(encoder(st)); }
int32_t encode_frame(void *st, const int16_t *samples, uint8_t *frame) {
    return celp_encode(samples, frame, encoder(st));
}

template <int32_t FrameSamples>
int32_t encode(void *st, const SonaSettings &settings, const int16_t *samples, int32_t count,
               uint8_t *payload) {
    celp_set_encoder_option(encoder(st), SONA_CELP_OPTION_SEARCH_SIZE, settings.celp_search_size);
    celp_set_encoder_option(encoder(st), SONA_CELP_OPTION_FAST, settings.celp_fast);
    return FixedFrames<FrameSamples, kFrameBytes>::template encode<encode_frame>(
        st, settings, samples, count, payload);
}

template <int32_t FrameSamples>
void reset_decoder(void *st) {
    init_celp_decoder_state(decoder(st), FrameSamples);
}
template <int32_t FrameSamples>
void *create_decoder() {
    CelpDecoderState *st = create_celp_decoder_state();
    if (st) reset_decoder<FrameSamples>(st);
    return st;
}
void destroy_decoder(void *st) { destroy_celp_decoder_state(decoder(st)); }
int32_t decode_frame(void *st, const uint8_t *frame, int16_t *samples) {
    return celp_decode(frame, samples, decoder(st));
}
int32_t conceal_frame(void *st, int16_t *samples) { return celp::conceal(*decoder(st), samples); }
void fade_decoder(void *st, float level) { celp::fade(*decoder(st), level); }

template <int32_t FrameSamples>
constexpr CodecDescriptor descriptor(const char *name, int32_t id) {
    using Frames = FixedFrames<FrameSamples, kFrameBytes>;
    return {
        .name = name,
        .id = id,
        .samples_per_frame = FrameSamples,
        .bytes_per_frame = kFrameBytes,
        .bit_rate = frame_bit_rate(FrameSamples, kFrameBytes),
        .delay_samples = FrameSamples / 2,  // the coded block lags the input by half a frame
        .variable_frames = false,
        .create_encoder = create_encoder<FrameSamples>,
        .destroy_encoder = destroy_encoder,
        .max_payload = Frames::max_payload,
        .encode = encode<FrameSamples>,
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

extern constinit const CodecDescriptor celp_4500_codec =
    descriptor<240>("celp-4500", SONA_CODEC_CELP_4500);
extern constinit const CodecDescriptor celp_3000_codec =
    descriptor<360>("celp-3000", SONA_CODEC_CELP_3000);
extern constinit const CodecDescriptor celp_2300_codec =
    descriptor<480>("celp-2300", SONA_CODEC_CELP_2300);

}  // namespace sona
