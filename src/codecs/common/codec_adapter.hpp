// The codec-table adapters of the codec modules, made from a traits record
// each: frame codecs (FrameCodec) and block codecs (BlockCodec).
//
// The adapter of a frame codec module, made from a traits
// record, so that each module's *_codec.cpp states only what differs: its
// state types, frame size, calls and delay. A traits record T has
//
//   using Encoder = ...; using Decoder = ...;      the module's state types
//   static constexpr int32_t kFrameSamples, kFrameBytes;
//   static Encoder *create_encoder();  static void init_encoder(Encoder *);
//   static void destroy_encoder(Encoder *);
//   static int32_t encode_frame(Encoder *, const int16_t *samples, uint8_t *frame);
//   static Decoder *create_decoder();  static void init_decoder(Decoder *);
//   static void destroy_decoder(Decoder *);
//     (create_decoder value-initialises a new Decoder, as `new Decoder()`)
//   static int32_t decode_frame(Decoder *, const uint8_t *frame, int16_t *samples);
//   static int32_t conceal_frame(Decoder *, int16_t *samples);
//   static void fade(Decoder *, float level);
//
// and, when the encoder takes settings before every packet,
//   static void apply_settings(Encoder *, const SonaSettings &).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "codec_descriptor.hpp"

namespace sona {

template <typename T>
struct FrameCodec {
    using Encoder = typename T::Encoder;
    using Decoder = typename T::Decoder;
    using Frames = FixedFrames<T::kFrameSamples, T::kFrameBytes>;

    static Encoder *encoder(void *st) { return static_cast<Encoder *>(st); }
    static Decoder *decoder(void *st) { return static_cast<Decoder *>(st); }

    // A state is initialised only once it is made: null means out of memory.
    static void *create_encoder() {
        Encoder *st = T::create_encoder();
        if (st) T::init_encoder(st);
        return st;
    }
    static void destroy_encoder(void *st) { T::destroy_encoder(encoder(st)); }
    static int32_t encode_frame(void *st, const int16_t *samples, uint8_t *frame) {
        return T::encode_frame(encoder(st), samples, frame);
    }
    static int32_t encode(void *st, const SonaSettings &settings, const int16_t *samples,
                          int32_t count, uint8_t *payload) {
        if constexpr (requires { T::apply_settings(encoder(st), settings); })
            T::apply_settings(encoder(st), settings);
        return Frames::template encode<encode_frame>(st, settings, samples, count, payload);
    }

    static void *create_decoder() {
        Decoder *st = T::create_decoder();
        if (st) T::init_decoder(st);
        return st;
    }
    static void reset_decoder(void *st) { T::init_decoder(decoder(st)); }
    static void renew_decoder(void *st) {
        std::destroy_at(decoder(st));
        T::init_decoder(std::construct_at(decoder(st)));
    }
    static void destroy_decoder(void *st) { T::destroy_decoder(decoder(st)); }
    static int32_t decode_frame(void *st, const uint8_t *frame, int16_t *samples) {
        return T::decode_frame(decoder(st), frame, samples);
    }
    static int32_t conceal_frame(void *st, int16_t *samples) {
        return T::conceal_frame(decoder(st), samples);
    }
    static void fade_decoder(void *st, float level) { T::fade(decoder(st), level); }

    // The descriptor of the codec: fixed frames, decoded one by one.
    static constexpr CodecDescriptor descriptor(const char *name, int32_t id,
                                                int32_t delay_samples) {
        return {
            .name = name,
            .id = id,
            .samples_per_frame = T::kFrameSamples,
            .bytes_per_frame = T::kFrameBytes,
            .bit_rate = frame_bit_rate(T::kFrameSamples, T::kFrameBytes),
            .delay_samples = delay_samples,
            .variable_frames = false,
            .create_encoder = create_encoder,
            .destroy_encoder = destroy_encoder,
            .max_payload = Frames::max_payload,
            .encode = encode,
            .create_decoder = create_decoder,
            .reset_decoder = reset_decoder,
            .renew_decoder = renew_decoder,
            .destroy_decoder = destroy_decoder,
            .decode_room = Frames::decode_room,
            .decode = Frames::template decode<decode_frame>,
            .conceal = Frames::template conceal<conceal_frame>,
            .fade_decoder = fade_decoder,
        };
    }
};

// The codec-table adapter of a block codec module (any count of samples, no
// frames, stateless decoding; concealment from the decoded history), from
// a traits record T with
//
//   static constexpr int32_t kBitRate, kBlockMultiple;
//   static int64_t max_payload(int32_t count);
//   static int32_t encode(Encoder *, const int16_t *samples, int32_t count,
//                         uint8_t *payload);
//   static int64_t decode_room(int32_t length);
//   static int32_t decode(const uint8_t *payload, int32_t length, int16_t *samples);
//
// and `using Encoder`: the state the encoder keeps between packets, made
// zeroed, or void for an encoder without one.
template <typename T>
struct BlockCodec {
    using Encoder = typename T::Encoder;
    static constexpr bool kHasState = !std::is_void_v<Encoder>;

    static void *create_encoder() {
        if constexpr (kHasState) return new (std::nothrow) Encoder{};
        return nullptr;
    }
    static void destroy_encoder(void *st) {
        if constexpr (kHasState) delete static_cast<Encoder *>(st);
    }
    static int32_t encode(void *st, const SonaSettings & /*settings*/, const int16_t *samples,
                          int32_t count, uint8_t *payload) {
        return T::encode(static_cast<Encoder *>(st), samples, count, payload);
    }
    static int32_t decode(void * /*state*/, const uint8_t *payload, int32_t length,
                          int16_t *samples, int32_t /*capacity*/) {
        return T::decode(payload, length, samples);
    }

    static constexpr CodecDescriptor descriptor(const char *name, int32_t id) {
        return {
            .name = name,
            .id = id,
            .samples_per_frame = 0,
            .bytes_per_frame = 0,
            .bit_rate = T::kBitRate,
            .delay_samples = 0,
            .variable_frames = false,
            .block_multiple = T::kBlockMultiple,
            .create_encoder = kHasState ? create_encoder : nullptr,
            .destroy_encoder = kHasState ? destroy_encoder : nullptr,
            .max_payload = T::max_payload,
            .encode = encode,
            .decode_room = T::decode_room,
            .decode = decode,
            .conceals_from_history = true,
        };
    }
};

}  // namespace sona
