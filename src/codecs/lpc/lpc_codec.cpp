// LPC 4800 bit/s in the codec table.
#include "codecs/common/codec_adapter.hpp"
#include "codecs/lpc/lpc_decoder.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

// Gives FrameCodec the codec's types, sizes and calls, state argument first.
struct Lpc {
    using Encoder = LpcEncoderState;
    using Decoder = LpcDecoderState;
    static constexpr int32_t kFrameSamples = 160;
    // One byte each for period, gain and ten coefficients: 96 bits per 160 samples, 4800 bit/s at
    // 8 kHz.
    static constexpr int32_t kFrameBytes = 12;

    static Encoder *create_encoder() { return create_lpc_encoder_state(); }
    // Must run before the first encode: creation leaves the memory unset, and this also builds the
    // analysis window.
    static void init_encoder(Encoder *st) { init_lpc_encoder_state(st); }
    static void destroy_encoder(Encoder *st) { destroy_lpc_encoder_state(st); }
    static int32_t encode_frame(Encoder *st, const int16_t *samples, uint8_t *frame) {
        return lpc_encode(samples, frame, st);
    }

    static Decoder *create_decoder() { return create_lpc_decoder_state(); }
    // Leaves the noise generator running, so unvoiced output can differ after a reset.
    static void init_decoder(Decoder *st) { init_lpc_decoder_state(st); }
    static void destroy_decoder(Decoder *st) { destroy_lpc_decoder_state(st); }
    static int32_t decode_frame(Decoder *st, const uint8_t *frame, int16_t *samples) {
        return lpc_decode(frame, samples, st);
    }
    static int32_t conceal_frame(Decoder *st, int16_t *samples) {
        return lpc::conceal(*st, samples);
    }
    // Repeated calls compound: 0.5 twice leaves a quarter of the gain.
    static void fade(Decoder *st, float level) { lpc::fade(*st, level); }
};

}  // namespace

// The delay is measured on the loudness of speech-like material.
extern constinit const CodecDescriptor lpc_codec =
    FrameCodec<Lpc>::descriptor("lpc", SONA_CODEC_LPC, 197);

}  // namespace sona
