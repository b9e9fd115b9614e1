// G.722 in the codec table, through spandsp: 16000 samples/s speech at
// 64000 bit/s, one byte per two samples (the low band's six bits in the low
// bits, the high band's two above them, as RFC 3551 carries G.722). Blocks
// of any even count; the last sample of an odd block is not coded. The
// decoder's sub-band predictors carry over from packet to packet, so a
// lost packet restarts them; losses are concealed from the decoded sound.
#include "codec_descriptor.hpp"
#include "spandsp_g722.hpp"

namespace sona {
namespace {

constexpr int kBitRate = 64000;

void *create_encoder() { return g722_encode_init(nullptr, kBitRate, 0); }
void destroy_encoder(void *state) { g722_encode_free(static_cast<g722_encode_state_t *>(state)); }

int64_t max_payload(int32_t count) { return count >= 2 ? count / 2 : -1; }

int32_t encode(void *state, const SonaSettings & /*settings*/, const int16_t *samples,
               int32_t count, uint8_t *payload) {
    return g722_encode(static_cast<g722_encode_state_t *>(state), payload, samples,
                       count - count % 2);
}

void *create_decoder() { return g722_decode_init(nullptr, kBitRate, 0); }
void reset_decoder(void *state) {
    g722_decode_init(static_cast<g722_decode_state_t *>(state), kBitRate, 0);
}
void destroy_decoder(void *state) { g722_decode_free(static_cast<g722_decode_state_t *>(state)); }

int64_t decode_room(int32_t length) { return int64_t{length} * 2; }

int32_t decode(void *state, const uint8_t *payload, int32_t length, int16_t *samples,
               int32_t /*capacity*/) {
    return g722_decode(static_cast<g722_decode_state_t *>(state), samples, payload, length);
}

}  // namespace

// Delay: the two quadrature mirror filters, 22 samples.
extern constinit const CodecDescriptor g722_codec{
    .name = "g722",
    .id = SONA_CODEC_G722,
    .samples_per_frame = 0,
    .bytes_per_frame = 0,
    .bit_rate = kBitRate,
    .delay_samples = 22,
    .variable_frames = false,
    .block_multiple = 2,
    .sample_rate = 16000,
    .create_encoder = create_encoder,
    .destroy_encoder = destroy_encoder,
    .max_payload = max_payload,
    .encode = encode,
    .create_decoder = create_decoder,
    .reset_decoder = reset_decoder,
    .renew_decoder = reset_decoder,
    .destroy_decoder = destroy_decoder,
    .decode_room = decode_room,
    .decode = decode,
    .conceals_from_history = true,
};

}  // namespace sona
