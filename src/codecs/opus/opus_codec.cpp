// Opus in the codec table, through libopus: mono speech at 8000 samples/s
// (narrowband), 16000 (wideband) or 48000 (fullband). A block of 20 to 120
// ms, in steps of 20 ms, is coded by one opus_encode call into one Opus
// packet, which is the payload as it stands: a packet any Opus decoder takes.
#include <opus/opus.h>

#include <algorithm>
#include <new>

#include "codec_descriptor.hpp"

namespace sona {
namespace {

constexpr int32_t kBytesPerStep = 150;  // per 20 ms, 60 kbit/s: above the highest bit rate setting

// The block rules at a rate: 20 ms steps, at most six of them.
template <int32_t Rate>
struct Blocks {
    static constexpr int32_t step = Rate / 50;
    static constexpr int32_t longest = 6 * step;
    static bool legal(int32_t count) {
        return count >= step && count <= longest && count % step == 0;
    }
    // Whole steps of `count`, at most the longest block.
    static int32_t whole(int32_t count) { return std::min(count - count % step, longest); }
};

struct OpusEncoderState {
    OpusEncoder *opus = nullptr;
    // The settings last handed to the encoder; changed ones are handed over
    // before the next packet.
    int32_t bit_rate = -1, expected_loss = -1, complexity = -1;
};

// Narrowband input is coded narrowband; faster input up to the widest band
// its rate holds, the encoder narrowing it where the bit rate is low.
template <int32_t Rate>
void *create_encoder() {
    auto *st = new (std::nothrow) OpusEncoderState;
    if (!st) return nullptr;
    int error = OPUS_OK;
    st->opus = opus_encoder_create(Rate, 1, OPUS_APPLICATION_VOIP, &error);
    if (!st->opus || error != OPUS_OK) {
        delete st;
        return nullptr;
    }
    opus_encoder_ctl(st->opus, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    if (Rate == 8000) opus_encoder_ctl(st->opus, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_NARROWBAND));
    return st;
}

void destroy_encoder(void *state) {
    auto *st = static_cast<OpusEncoderState *>(state);
    if (!st) return;
    opus_encoder_destroy(st->opus);
    delete st;
}

void apply(OpusEncoderState &st, const SonaSettings &s) {
    if (s.opus_bit_rate != st.bit_rate) {
        opus_encoder_ctl(st.opus, OPUS_SET_BITRATE(s.opus_bit_rate));
        st.bit_rate = s.opus_bit_rate;
    }
    if (s.opus_expected_loss != st.expected_loss) {
        opus_encoder_ctl(st.opus, OPUS_SET_PACKET_LOSS_PERC(s.opus_expected_loss));
        opus_encoder_ctl(st.opus, OPUS_SET_INBAND_FEC(s.opus_expected_loss > 0 ? 1 : 0));
        st.expected_loss = s.opus_expected_loss;
    }
    if (s.opus_complexity != st.complexity) {
        opus_encoder_ctl(st.opus, OPUS_SET_COMPLEXITY(s.opus_complexity));
        st.complexity = s.opus_complexity;
    }
}

template <int32_t Rate>
int64_t max_payload(int32_t count) {
    using B = Blocks<Rate>;
    return B::legal(count) ? int64_t{count / B::step} * kBytesPerStep : -1;
}

template <int32_t Rate>
int32_t encode(void *state, const SonaSettings &settings, const int16_t *samples, int32_t count,
               uint8_t *payload) {
    auto &st = *static_cast<OpusEncoderState *>(state);
    apply(st, settings);
    const opus_int32 n = opus_encode(st.opus, samples, count, payload,
                                     static_cast<opus_int32>(max_payload<Rate>(count)));
    return n > 0 ? n : 0;
}

struct OpusDecoderState {
    OpusDecoder *opus = nullptr;
    // The level a faded stand-in ended at: the first packet decoded after
    // it rises from there to full level.
    float resume_level = 1.0f;
};

OpusDecoder *opus_of(void *state) { return static_cast<OpusDecoderState *>(state)->opus; }

template <int32_t Rate>
void *create_decoder() {
    auto *st = new (std::nothrow) OpusDecoderState;
    if (!st) return nullptr;
    int error = OPUS_OK;
    st->opus = opus_decoder_create(Rate, 1, &error);
    if (!st->opus || error != OPUS_OK) {
        opus_decoder_destroy(st->opus);
        delete st;
        return nullptr;
    }
    return st;
}

void reset_decoder(void *state) { opus_decoder_ctl(opus_of(state), OPUS_RESET_STATE); }
// libopus's reset makes its state as a new one; the stand-in's level goes too.
void renew_decoder(void *state) {
    reset_decoder(state);
    static_cast<OpusDecoderState *>(state)->resume_level = 1.0f;
}
void destroy_decoder(void *state) {
    auto *st = static_cast<OpusDecoderState *>(state);
    if (!st) return;
    opus_decoder_destroy(st->opus);
    delete st;
}

// The decoder's memories are libopus's own and cannot be scaled: the level
// is applied to the output of the next packet instead.
void fade(void *state, float level) {
    static_cast<OpusDecoderState *>(state)->resume_level = level;
}

void resume(OpusDecoderState &st, int16_t *samples, int32_t n) {
    if (st.resume_level >= 1.0f) return;
    for (int32_t i = 0; i < n; ++i) {
        const float g = st.resume_level +
                        (1.0f - st.resume_level) * static_cast<float>(i) / static_cast<float>(n);
        samples[i] = static_cast<int16_t>(g * static_cast<float>(samples[i]));
    }
    st.resume_level = 1.0f;
}

// The packet tells its own duration; the caller's room for the shortest
// block is checked here, the rest when the packet is read.
template <int32_t Rate>
int64_t decode_room(int32_t length) {
    return length > 0 ? Blocks<Rate>::step : -1;
}

template <int32_t Rate>
int32_t decode(void *state, const uint8_t *payload, int32_t length, int16_t *samples,
               int32_t capacity) {
    auto &st = *static_cast<OpusDecoderState *>(state);
    const int count = opus_decoder_get_nb_samples(st.opus, payload, length);
    if (count <= 0 || count > capacity || count > Blocks<Rate>::longest) return 0;
    const int n = opus_decode(st.opus, payload, length, samples, count, 0);
    if (n <= 0) return 0;
    resume(st, samples, n);
    return n;
}

// Opus's own concealment: the decoder extrapolates from what it decoded last.
template <int32_t Rate>
int32_t conceal(void *state, int16_t *samples, int32_t count) {
    const int32_t n = Blocks<Rate>::whole(count);
    if (n <= 0) return 0;
    const int got = opus_decode(opus_of(state), nullptr, 0, samples, n, 0);
    return got > 0 ? got : 0;
}

// Whether an Opus packet carries redundancy for the one before it: SILK and
// hybrid frames start with one voice-activity bit per 20 ms SILK frame, then
// the redundancy flag, as the top bits of the first frame's first byte.
bool has_redundancy(const uint8_t *packet, int32_t length) {
    if (length < 2 || (packet[0] >> 3) >= 16) return false;  // no packet, or CELT only
    const uint8_t *frames[48];
    opus_int16 sizes[48];
    if (opus_packet_parse(packet, length, nullptr, frames, sizes, nullptr) <= 0 || sizes[0] < 1)
        return false;
    const int per_frame = opus_packet_get_samples_per_frame(packet, 48000);
    const int silk_frames = std::max(1, per_frame / 960);  // 10 and 20 ms: one
    return ((frames[0][0] >> (7 - silk_frames)) & 1) != 0;
}

// The lost packet's audio from the redundancy the next packet carries for
// it (the encoder adds it when told to expect loss); libopus conceals what
// of the lost stretch the redundancy does not cover.
template <int32_t Rate>
int32_t recover(void *state, const uint8_t *next_payload, int32_t length, int16_t *samples,
                int32_t count) {
    const int32_t n = Blocks<Rate>::whole(count);
    if (n <= 0 || !has_redundancy(next_payload, length)) return 0;
    const int got = opus_decode(opus_of(state), next_payload, length, samples, n, 1);
    return got > 0 ? got : 0;
}

// Delay: the encoder's look-ahead and the decoder's overlap, 6.5 ms, as
// measured on speech (a little less at the rates libopus resamples to and
// from internally). After a concealed stretch the wideband and fullband
// decoders rise from the level the stand-in faded to; the narrowband one
// keeps the output its callers have always had, starting at full level.
template <int32_t Rate, int32_t Delay>
constexpr CodecDescriptor descriptor(const char *name, int32_t id) {
    return {
        .name = name,
        .id = id,
        .samples_per_frame = Blocks<Rate>::step,
        .bytes_per_frame = kBytesPerStep,
        .bit_rate = 12000,
        .delay_samples = Delay,
        .variable_frames = true,
        .sample_rate = Rate,
        .create_encoder = create_encoder<Rate>,
        .destroy_encoder = destroy_encoder,
        .max_payload = max_payload<Rate>,
        .encode = encode<Rate>,
        .create_decoder = create_decoder<Rate>,
        .reset_decoder = reset_decoder,
        .renew_decoder = renew_decoder,
        .destroy_decoder = destroy_decoder,
        .decode_room = decode_room<Rate>,
        .decode = decode<Rate>,
        .conceal = conceal<Rate>,
        .fade_decoder = Rate == kNarrowbandRate ? nullptr : fade,
        .recover = recover<Rate>,
    };
}

}  // namespace

extern constinit const CodecDescriptor opus_codec = descriptor<8000, 52>("opus", SONA_CODEC_OPUS);
extern constinit const CodecDescriptor opus_wb_codec =
    descriptor<16000, 103>("opus-wb", SONA_CODEC_OPUS_WB);
extern constinit const CodecDescriptor opus_fb_codec =
    descriptor<48000, 307>("opus-fb", SONA_CODEC_OPUS_FB);

}  // namespace sona
