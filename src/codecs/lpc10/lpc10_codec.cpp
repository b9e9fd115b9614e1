// LPC-10 in the codec table, at 2400 bit/s and in its variable-rate
// variant, which share state types. Variable-rate frames tell their length
// (1, 4 or 7 bytes) by their first byte, but the encoder may write all 7
// bytes of a frame's slot, so a packet reserves 7 per frame.
#include <algorithm>

#include "codecs/common/codec_adapter.hpp"
#include "codecs/lpc10/lpc10_decoder.hpp"
#include "codecs/lpc10/lpc10_frame.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

constexpr int32_t kDelay = 885;  // measured on the loudness of speech-like material

struct Lpc10 {
    using Encoder = Lpc10EncoderState;
    using Decoder = Lpc10DecoderState;
    static constexpr int32_t kFrameSamples = 180;
    static constexpr int32_t kFrameBytes = 7;

    static Encoder *create_encoder() { return create_lpc10_encoder_state(); }
    static void init_encoder(Encoder *st) { init_lpc10_encoder_state(st); }
    static void destroy_encoder(Encoder *st) { destroy_lpc10_encoder_state(st); }
    static int32_t encode_frame(Encoder *st, const int16_t *samples, uint8_t *frame) {
        return lpc10_encode(samples, frame, st);
    }

    static Decoder *create_decoder() { return create_lpc10_decoder_state(); }
    static void init_decoder(Decoder *st) { init_lpc10_decoder_state(st); }
    static void destroy_decoder(Decoder *st) { destroy_lpc10_decoder_state(st); }
    static int32_t decode_frame(Decoder *st, const uint8_t *frame, int16_t *samples) {
        return lpc10_decode(frame, samples, st);
    }
    static int32_t conceal_frame(Decoder *st, int16_t *samples) {
        return lpc10::conceal(*st, samples);
    }
    static void fade(Decoder *st, float level) { lpc10::fade(*st, level); }
};

struct VbrLpc10 : Lpc10 {
    static int32_t encode_frame(Encoder *st, const int16_t *samples, uint8_t *frame) {
        return vbr_lpc10_encode(samples, frame, st);
    }
};

// Room for as many frames as the payload could hold at full length, and at
// least for one.
int64_t vbr_decode_room(int32_t length) {
    if (length <= 0) return -1;
    constexpr int32_t samples = Lpc10::kFrameSamples, bytes = Lpc10::kFrameBytes;
    return std::max<int64_t>(samples, int64_t{length / bytes} * samples);
}

// Walks the payload frame by frame. A payload that would overrun the
// output is rejected as a whole; a truncated last frame is not read.
int32_t vbr_decode(void *st, const uint8_t *payload, int32_t length, int16_t *samples,
                   int32_t capacity) {
    auto *decoder = FrameCodec<VbrLpc10>::decoder(st);
    int32_t offset = 0, written = 0;
    while (offset < length) {
        if (capacity - written < Lpc10::kFrameSamples) return 0;
        const int32_t frame_length = vbr_lpc10_frame_length(payload[offset]);
        if (frame_length > length - offset) break;
        int32_t frame_bytes = 0;
        written += vbr_lpc10_decode(payload + offset, samples + written, decoder, &frame_bytes);
        offset += frame_length;
    }
    return written;
}

// A payload of one 1-byte silence frame: the 4-byte unvoiced frame whose
// level and coefficient codes are 0, which decodes to the same samples.
int32_t vbr_lengthen(uint8_t *payload, int32_t length) {
    constexpr int32_t kUnvoicedBytes = 4;
    if (length != 1) return length;
    std::fill_n(payload, kUnvoicedBytes, uint8_t{0});
    return kUnvoicedBytes;
}

// The variable-rate codec: frames of their own length in the same slots.
constexpr CodecDescriptor vbr_descriptor() {
    CodecDescriptor d = FrameCodec<VbrLpc10>::descriptor("vbr-lpc10", SONA_CODEC_VBR_LPC10, kDelay);
    d.variable_frames = true;
    d.lengthen = vbr_lengthen;
    d.decode_room = vbr_decode_room;
    d.decode = vbr_decode;
    return d;
}

}  // namespace

extern constinit const CodecDescriptor lpc10_codec =
    FrameCodec<Lpc10>::descriptor("lpc10", SONA_CODEC_LPC10, kDelay);
extern constinit const CodecDescriptor vbr_lpc10_codec = vbr_descriptor();

}  // namespace sona
