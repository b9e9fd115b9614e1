// What the packet layer knows of a codec: one descriptor per codec id,
// defined in the codec's own module and registered in the codec table.
// The helpers below give the block and payload rules of codecs whose
// payload is whole frames of a fixed size.
#pragma once

#include <cstdint>

#include "sample_rate.hpp"
#include "sona.h"

namespace sona {

struct CodecDescriptor {
    const char *name;           // as the tool spells it: "gsm", "celp-4500"
    int32_t id;                 // SONA_CODEC_*
    int32_t samples_per_frame;  // 0: the codec takes blocks of any count
    int32_t bytes_per_frame;    // the longest frame; 0 without frames
    int32_t bit_rate;           // payload bits per second, the longest frames for variable ones
    int32_t delay_samples;      // from an input sample to its decoded output
    bool variable_frames;       // frames tell their own length
    // Blocks to encode come in multiples of this many samples; 0 stands
    // for the frame, or 1 for codecs without frames.
    int32_t block_multiple = 0;
    // Samples per second of the blocks it codes and the samples it decodes;
    // the counts above are at this rate.
    int32_t sample_rate = kNarrowbandRate;

    // Encoder side. create_encoder returns a ready state, or null when
    // memory runs out; it is null itself for a codec without encoder state.
    void *(*create_encoder)() = nullptr;
    void (*destroy_encoder)(void *state) = nullptr;
    // The largest payload `count` samples give, or -1 when they make no packet.
    int64_t (*max_payload)(int32_t count) = nullptr;
    // Codes `count` samples into `payload` (room for max_payload(count)
    // bytes) with the settings of this packet; returns the payload length.
    int32_t (*encode)(void *state, const SonaSettings &settings, const int16_t *samples,
                      int32_t count, uint8_t *payload) = nullptr;
    // Rewrites in place a payload too short for a packet (one under the
    // shortest a decoder takes, without sequence number or key) as a longer
    // one, within max_payload, that decodes to the same samples; returns its
    // length. Null for codecs without such a form.
    int32_t (*lengthen)(uint8_t *payload, int32_t length) = nullptr;

    // Decoder side, as above; reset_decoder re-initialises a state in place
    // after lost packets, and renew_decoder makes it as create_decoder made
    // it, for a decoder that comes back to the codec (both are set with
    // create_decoder).
    void *(*create_decoder)() = nullptr;
    void (*reset_decoder)(void *state) = nullptr;
    void (*renew_decoder)(void *state) = nullptr;
    void (*destroy_decoder)(void *state) = nullptr;
    // Output samples a payload of `length` bytes needs, or -1 when it cannot
    // be decoded; checked before the payload is decrypted.
    int64_t (*decode_room)(int32_t length) = nullptr;
    // Decodes the payload into at most `capacity` samples; returns the count
    // written, 0 for a payload it rejects.
    int32_t (*decode)(void *state, const uint8_t *payload, int32_t length, int16_t *samples,
                      int32_t capacity) = nullptr;
    // Loss concealment. conceal writes `count` samples (whole frames) that
    // carry the sound on at full level from the last frame's parameters and
    // returns the count; fade_decoder scales the decoder's memories by a level
    // in 0..1 before the first packet after a concealed stretch, so that it
    // starts where the fading stand-in ended. A codec without parameters to
    // repeat sets conceals_from_history instead: the packet layer keeps its
    // decoded samples and repeats pitch periods of them.
    int32_t (*conceal)(void *state, int16_t *samples, int32_t count) = nullptr;
    void (*fade_decoder)(void *state, float level) = nullptr;
    bool conceals_from_history = false;
    // A codec that conceals from history but decodes with memories (GSM):
    // sets them before the first packet after a loss as if the decoder had
    // produced the `count` samples just played, the last one last, so that
    // the packet carries on from the stand-in.
    void (*follow_played)(void *state, const int16_t *played, int32_t count) = nullptr;
    // In-band redundancy: decodes the `count` samples of a lost packet from
    // the payload of the packet after it; returns the count, or 0 when that
    // payload carries none. Null for codecs without redundancy.
    int32_t (*recover)(void *state, const uint8_t *next_payload, int32_t length, int16_t *samples,
                       int32_t count) = nullptr;
};

// Payload bits per second of frames of `bytes` per `samples` at 8000
// samples per second, rounded to the nearest bit.
constexpr int32_t frame_bit_rate(int32_t samples, int32_t bytes) {
    return (bytes * 8 * 8000 + samples / 2) / samples;
}

// Codecs whose payload is whole frames of Samples in, Bytes out; samples
// past the last whole frame are not coded.
template <int32_t Samples, int32_t Bytes>
struct FixedFrames {
    using FrameEncoder = int32_t (*)(void *state, const int16_t *samples, uint8_t *frame);
    using FrameDecoder = int32_t (*)(void *state, const uint8_t *frame, int16_t *samples);

    static int64_t max_payload(int32_t count) {
        const int64_t frames = count / Samples;
        return frames > 0 ? frames * Bytes : -1;
    }

    template <FrameEncoder EncodeFrame>
    static int32_t encode(void *state, const SonaSettings & /*settings*/, const int16_t *samples,
                          int32_t count, uint8_t *payload) {
        int32_t length = 0;
        for (int32_t done = 0; done + Samples <= count; done += Samples)
            length += EncodeFrame(state, samples + done, payload + length);
        return length;
    }

    // Concealment of `count` samples, whole frames, a frame at a time.
    using FrameConcealer = int32_t (*)(void *state, int16_t *samples);
    template <FrameConcealer ConcealFrame>
    static int32_t conceal(void *state, int16_t *samples, int32_t count) {
        int32_t written = 0;
        while (written + Samples <= count) written += ConcealFrame(state, samples + written);
        return written;
    }

    // Trailing bytes short of a frame are not decoded.
    static int64_t decode_room(int32_t length) { return int64_t{length / Bytes} * Samples; }

    template <FrameDecoder DecodeFrame>
    static int32_t decode(void *state, const uint8_t *payload, int32_t length, int16_t *samples,
                          int32_t /*capacity*/) {
        int32_t written = 0;
        for (int32_t offset = 0; offset + Bytes <= length; offset += Bytes)
            written += DecodeFrame(state, payload + offset, samples + written);
        return written;
    }
};

}  // namespace sona
