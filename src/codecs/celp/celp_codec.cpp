// CELP in the codec table: one module at three frame lengths, fixed when a
// state is made or reset; the search settings are passed before every
// packet, size first.
#include "codecs/celp/celp_decoder.hpp"
#include "codecs/common/codec_adapter.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

template <int32_t FrameSamples>
struct Celp {
    using Encoder = CelpEncoderState;
    using Decoder = CelpDecoderState;
    static constexpr int32_t kFrameSamples = FrameSamples;
    static constexpr int32_t kFrameBytes = 17;

    static Encoder *create_encoder() { return create_celp_encoder_state(); }
    static void init_encoder(Encoder *st) { init_celp_encoder_state(st, FrameSamples); }
    static void destroy_encoder(Encoder *st) { destroy_celp_encoder_state(st); }
    static int32_t encode_frame(Encoder *st, const int16_t *samples, uint8_t *frame) {
        return celp_encode(samples, frame, st);
    }
    static void apply_settings(Encoder *st, const SonaSettings &settings) {
        celp_set_encoder_option(st, SONA_CELP_OPTION_SEARCH_SIZE, settings.celp_search_size);
        celp_set_encoder_option(st, SONA_CELP_OPTION_FAST, settings.celp_fast);
    }

    static Decoder *create_decoder() { return create_celp_decoder_state(); }
    static void init_decoder(Decoder *st) { init_celp_decoder_state(st, FrameSamples); }
    static void destroy_decoder(Decoder *st) { destroy_celp_decoder_state(st); }
    static int32_t decode_frame(Decoder *st, const uint8_t *frame, int16_t *samples) {
        return celp_decode(frame, samples, st);
    }
    static int32_t conceal_frame(Decoder *st, int16_t *samples) {
        return celp::conceal(*st, samples);
    }
    static void fade(Decoder *st, float level) { celp::fade(*st, level); }
};

// The coded block lags the input by half a frame.
template <int32_t FrameSamples>
constexpr CodecDescriptor descriptor(const char *name, int32_t id) {
    return FrameCodec<Celp<FrameSamples>>::descriptor(name, id, FrameSamples / 2);
}

}  // namespace

extern constinit const CodecDescriptor celp_4500_codec =
    descriptor<240>("celp-4500", SONA_CODEC_CELP_4500);
extern constinit const CodecDescriptor celp_3000_codec =
    descriptor<360>("celp-3000", SONA_CODEC_CELP_3000);
extern constinit const CodecDescriptor celp_2300_codec =
    descriptor<480>("celp-2300", SONA_CODEC_CELP_2300);

}  // namespace sona
