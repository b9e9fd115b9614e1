// Codec 2 in the codec table, through libcodec2: four modes, a block being
// whole frames of the mode, the payload the frames back to back exactly as
// libcodec2 writes them.
#include <codec2/codec2.h>

#include <algorithm>
#include <array>
#include <new>

#include "codec_descriptor.hpp"

namespace sona {
namespace {

// What libcodec2 writes for the modes carried here; the tests check these
// against the library.
constexpr int32_t kLongestFrame = 320;
constexpr int32_t kLongestFrameBytes = 8;

struct Codec2State {
    CODEC2 *codec = nullptr;
    // libcodec2 takes its input as writable; the caller's block is const.
    std::array<short, kLongestFrame> input{};
    // The last frame decoded, repeated to stand in for lost ones; all zero
    // bits before the first.
    std::array<uint8_t, kLongestFrameBytes> last{};
    // The level a faded stand-in ended at: the first frame decoded after it
    // rises from there to full level.
    float resume_level = 1.0f;
};

template <int Mode>
void *create() {
    auto *st = new (std::nothrow) Codec2State;
    if (!st) return nullptr;
    st->codec = codec2_create(Mode);
    if (!st->codec) {
        delete st;
        return nullptr;
    }
    return st;
}

void destroy(void *state) {
    auto *st = static_cast<Codec2State *>(state);
    if (!st) return;
    codec2_destroy(st->codec);
    delete st;
}

// libcodec2 has no reset, and a new state costs allocations on every
// sequence gap: a decoder carries on from its memory of the last frames,
// which it overwrites within a frame or two.
void reset(void * /*state*/) {}

// As near a new state as libcodec2 allows: the stand-in's frame and level as
// new, its own memories carried on as after a gap.
void renew(void *state) {
    auto *st = static_cast<Codec2State *>(state);
    st->last.fill(0);
    st->resume_level = 1.0f;
}

template <int32_t Samples>
int32_t encode_frame(void *state, const int16_t *samples, uint8_t *frame) {
    auto *st = static_cast<Codec2State *>(state);
    std::copy_n(samples, Samples, st->input.begin());
    codec2_encode(st->codec, frame, st->input.data());
    return codec2_bytes_per_frame(st->codec);
}

template <int32_t Samples, int32_t Bytes>
int32_t decode_frame(void *state, const uint8_t *frame, int16_t *samples) {
    auto *st = static_cast<Codec2State *>(state);
    codec2_decode(st->codec, samples, frame);
    std::copy_n(frame, Bytes, st->last.begin());
    if (st->resume_level < 1.0f) {
        for (int32_t i = 0; i < Samples; ++i) {
            const float g = st->resume_level + (1.0f - st->resume_level) * static_cast<float>(i) /
                                                   static_cast<float>(Samples);
            samples[i] = static_cast<int16_t>(g * static_cast<float>(samples[i]));
        }
        st->resume_level = 1.0f;
    }
    return Samples;
}

// libcodec2's memories cannot be scaled: the level is applied to the output
// of the next frame instead.
void fade(void *state, float level) { static_cast<Codec2State *>(state)->resume_level = level; }

// A lost frame: the last frame's parameters once more, the synthesis
// carrying its phases on.
template <int32_t Samples>
int32_t conceal_frame(void *state, int16_t *samples) {
    auto *st = static_cast<Codec2State *>(state);
    codec2_decode(st->codec, samples, st->last.data());
    return Samples;
}

// Delay: measured on the loudness of decoded speech (the waveform is not kept).
template <int Mode, int32_t Samples, int32_t Bytes, int32_t Delay>
constexpr CodecDescriptor descriptor(const char *name, int32_t id) {
    static_assert(Samples <= kLongestFrame && Bytes <= kLongestFrameBytes);
    using Frames = FixedFrames<Samples, Bytes>;
    return {
        .name = name,
        .id = id,
        .samples_per_frame = Samples,
        .bytes_per_frame = Bytes,
        .bit_rate = frame_bit_rate(Samples, Bytes),
        .delay_samples = Delay,
        .variable_frames = false,
        .create_encoder = create<Mode>,
        .destroy_encoder = destroy,
        .max_payload = Frames::max_payload,
        .encode = Frames::template encode<encode_frame<Samples>>,
        .create_decoder = create<Mode>,
        .reset_decoder = reset,
        .renew_decoder = renew,
        .destroy_decoder = destroy,
        .decode_room = Frames::decode_room,
        .decode = Frames::template decode<decode_frame<Samples, Bytes>>,
        .conceal = Frames::template conceal<conceal_frame<Samples>>,
        .fade_decoder = fade,
    };
}

}  // namespace

extern constinit const CodecDescriptor codec2_3200_codec =
    descriptor<CODEC2_MODE_3200, 160, 8, 154>("codec2-3200", SONA_CODEC_CODEC2_3200);
extern constinit const CodecDescriptor codec2_2400_codec =
    descriptor<CODEC2_MODE_2400, 160, 6, 166>("codec2-2400", SONA_CODEC_CODEC2_2400);
extern constinit const CodecDescriptor codec2_1200_codec =
    descriptor<CODEC2_MODE_1200, 320, 6, 166>("codec2-1200", SONA_CODEC_CODEC2_1200);
extern constinit const CodecDescriptor codec2_700c_codec =
    descriptor<CODEC2_MODE_700C, 320, 4, 233>("codec2-700c", SONA_CODEC_CODEC2_700C);

}  // namespace sona
