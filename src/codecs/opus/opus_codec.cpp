// Opus in the codec table, through libopus: narrowband speech at 8000
// samples/s, mono. A block of 160 to 960 samples (20 to 120 ms, in steps of
// 20 ms) is coded by one opus_encode call into one Opus packet, which is
// the payload as it stands: a packet any Opus decoder takes.
#include <opus/opus.h>

#include <algorithm>
#include <new>

#include "codec_descriptor.hpp"

namespace sona {
namespace {

constexpr int32_t kRate = 8000;
constexpr int32_t kStep = 160;          // 20 ms
constexpr int32_t kLongestBlock = 960;  // 120 ms
constexpr int32_t kBytesPerStep = 150;  // 60 kbit/s: above the highest bit rate setting
constexpr int32_t kDelay = 52;  // 6.5 ms: the encoder's look-ahead and the decoder's overlap

struct OpusEncoderState {
    OpusEncoder *opus = nullptr;
    // The settings last handed to the encoder; changed ones are handed over
    // before the next packet.
    int32_t bit_rate = -1, expected_loss = -1, complexity = -1;
};

void *create_encoder() {
    auto *st = new (std::nothrow) OpusEncoderState;
    if (!st) return nullptr;
    int error = OPUS_OK;
    st->opus = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (!st->opus || error != OPUS_OK) {
        delete st;
        return nullptr;
    }
    opus_encoder_ctl(st->opus, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(st->opus, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_NARROWBAND));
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

bool legal_block(int32_t count) {
    return count >= kStep && count <= kLongestBlock && count % kStep == 0;
}

int64_t max_payload(int32_t count) {
    return legal_block(count) ? int64_t{count / kStep} * kBytesPerStep : -1;
}

int32_t encode(void *state, const SonaSettings &settings, const int16_t *samples, int32_t count,
               uint8_t *payload) {
    auto &st = *static_cast<OpusEncoderState *>(state);
    apply(st, settings);
    const opus_int32 n =
        opus_encode(st.opus, samples, count, payload, static_cast<opus_int32>(max_payload(count)));
    return n > 0 ? n : 0;
}

void *create_decoder() {
    int error = OPUS_OK;
    OpusDecoder *dec = opus_decoder_create(kRate, 1, &error);
    if (dec && error != OPUS_OK) {
        opus_decoder_destroy(dec);
        return nullptr;
    }
    return dec;
}

void reset_decoder(void *state) {
    opus_decoder_ctl(static_cast<OpusDecoder *>(state), OPUS_RESET_STATE);
}
void destroy_decoder(void *state) { opus_decoder_destroy(static_cast<OpusDecoder *>(state)); }

// The packet tells its own duration; the caller's room for the shortest
// block is checked here, the rest when the packet is read.
int64_t decode_room(int32_t length) { return length > 0 ? kStep : -1; }

int32_t decode(void *state, const uint8_t *payload, int32_t length, int16_t *samples,
               int32_t capacity) {
    auto *dec = static_cast<OpusDecoder *>(state);
    const int count = opus_decoder_get_nb_samples(dec, payload, length);
    if (count <= 0 || count > capacity || count > kLongestBlock) return 0;
    const int n = opus_decode(dec, payload, length, samples, count, 0);
    return n > 0 ? n : 0;
}

// Opus's own concealment: the decoder extrapolates from what it decoded last.
int32_t conceal(void *state, int16_t *samples, int32_t count) {
    const int32_t n = std::min(count - count % kStep, kLongestBlock);
    if (n <= 0) return 0;
    const int got = opus_decode(static_cast<OpusDecoder *>(state), nullptr, 0, samples, n, 0);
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
int32_t recover(void *state, const uint8_t *next_payload, int32_t length, int16_t *samples,
                int32_t count) {
    const int32_t n = std::min(count - count % kStep, kLongestBlock);
    if (n <= 0 || !has_redundancy(next_payload, length)) return 0;
    const int got =
        opus_decode(static_cast<OpusDecoder *>(state), next_payload, length, samples, n, 1);
    return got > 0 ? got : 0;
}

}  // namespace

extern constinit const CodecDescriptor opus_codec{
    .name = "opus",
    .id = SONA_CODEC_OPUS,
    .samples_per_frame = kStep,
    .bytes_per_frame = kBytesPerStep,
    .bit_rate = 12000,
    .delay_samples = kDelay,
    .variable_frames = true,
    .create_encoder = create_encoder,
    .destroy_encoder = destroy_encoder,
    .max_payload = max_payload,
    .encode = encode,
    .create_decoder = create_decoder,
    .reset_decoder = reset_decoder,
    .destroy_decoder = destroy_decoder,
    .decode_room = decode_room,
    .decode = decode,
    .conceal = conceal,
    .recover = recover,
};

}  // namespace sona
