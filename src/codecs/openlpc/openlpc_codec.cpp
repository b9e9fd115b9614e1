// OpenLPC in the codec table: one module at two frame lengths, fixed when a
// state is made or reset.
#include "codecs/common/codec_adapter.hpp"
#include "codecs/openlpc/openlpc_decoder.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

// Fits the OpenLPC functions to the static interface that FrameCodec is given, which then builds
// one descriptor for each frame length. FrameSamples reaches the module through the two init
// functions alone, so a state must be initialised before it codes a frame. Both lengths share the
// same state types, so the compiler cannot catch a state set up for the other length.
template <int32_t FrameSamples>
struct Openlpc {
    using Encoder = OpenlpcEncoderState;
    using Decoder = OpenlpcDecoderState;
    static constexpr int32_t kFrameSamples = FrameSamples;
    static constexpr int32_t kFrameBytes = 7;

    static Encoder *create_encoder() { return create_openlpc_encoder_state(); }
    static void init_encoder(Encoder *st) { init_openlpc_encoder_state(st, FrameSamples); }
    static void destroy_encoder(Encoder *st) { destroy_openlpc_encoder_state(st); }
    static int32_t encode_frame(Encoder *st, const int16_t *samples, uint8_t *frame) {
        return openlpc_encode(samples, frame, st);
    }

    static Decoder *create_decoder() { return create_openlpc_decoder_state(); }
    static void init_decoder(Decoder *st) { init_openlpc_decoder_state(st, FrameSamples); }
    static void destroy_decoder(Decoder *st) { destroy_openlpc_decoder_state(st); }
    static int32_t decode_frame(Decoder *st, const uint8_t *frame, int16_t *samples) {
        return openlpc_decode(frame, samples, st);
    }
    static int32_t conceal_frame(Decoder *st, int16_t *samples) {
        return openlpc::conceal(*st, samples);
    }
    static void fade(Decoder *st, float level) { openlpc::fade(*st, level); }
};

}  // namespace

// The delays are measured on the loudness of speech-like material.
extern constinit const CodecDescriptor openlpc_1400_codec =
    FrameCodec<Openlpc<320>>::descriptor("openlpc-1400", SONA_CODEC_OPENLPC_1400, 164);
// Both variants pack a frame into 7 bytes, so the shorter frame costs more bits: at 8000 samples a
// second, 56 bits per 250 samples is 1792 bit/s, against 1400 for 320 samples.
extern constinit const CodecDescriptor openlpc_1800_codec =
    FrameCodec<Openlpc<250>>::descriptor("openlpc-1800", SONA_CODEC_OPENLPC_1800, 136);

}  // namespace sona
