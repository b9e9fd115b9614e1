// IMA ADPCM in the codec table: blocks of any count, each payload led by a
// 3-byte header with the encoder's state before its first sample
// (predicted value big-endian, then step index), so that every packet
// decodes on its own. Only the encoder keeps a state between packets.
#include <algorithm>
#include <new>

#include "big_endian.hpp"
#include "codec_descriptor.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

constexpr int32_t kHeaderBytes = 3;
constexpr int32_t kMaxStepIndex = 88;

void *create_encoder() { return new (std::nothrow) AdpcmState{}; }
void destroy_encoder(void *st) { delete static_cast<AdpcmState *>(st); }

// Two codes per byte, the last byte half used for an odd count.
int64_t max_payload(int32_t count) {
    return count > 0 ? kHeaderBytes + int64_t{count} / 2 + (count & 1) : kHeaderBytes;
}

int32_t encode(void *st, const SonaSettings & /*settings*/, const int16_t *samples, int32_t count,
               uint8_t *payload) {
    auto &state = *static_cast<AdpcmState *>(st);
    put_be16(payload, static_cast<uint16_t>(state.predicted));
    payload[2] = static_cast<uint8_t>(state.step_index);
    return kHeaderBytes + adpcm_coder(samples, payload + kHeaderBytes, count, &state);
}

int64_t decode_room(int32_t length) {
    return length >= kHeaderBytes ? 2 * (int64_t{length} - kHeaderBytes) : -1;
}

int32_t decode(void * /*state*/, const uint8_t *payload, int32_t length, int16_t *samples,
               int32_t /*capacity*/) {
    AdpcmState state{static_cast<int16_t>(get_be16(payload)),
                     static_cast<int8_t>(std::min<int32_t>(payload[2], kMaxStepIndex))};
    return adpcm_decoder(payload + kHeaderBytes, samples, length - kHeaderBytes, &state);
}

}  // namespace

extern constinit const CodecDescriptor adpcm_codec{
    .name = "adpcm",
    .id = SONA_CODEC_ADPCM,
    .samples_per_frame = 0,
    .bytes_per_frame = 0,
    .bit_rate = 32000,
    .delay_samples = 0,
    .variable_frames = false,
    .block_multiple = 2,  // codes go in pairs, one byte each
    .create_encoder = create_encoder,
    .destroy_encoder = destroy_encoder,
    .max_payload = max_payload,
    .encode = encode,
    .decode_room = decode_room,
    .decode = decode,
    .conceals_from_history = true,
};

}  // namespace sona
