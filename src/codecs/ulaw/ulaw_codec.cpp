// Mu-law in the codec table: one byte per sample, blocks of any count.
#include "codec_descriptor.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

int64_t max_payload(int32_t count) { return count; }

int32_t encode(void * /*state*/, const SonaSettings & /*settings*/, const int16_t *samples,
               int32_t count, uint8_t *payload) {
    return ulawEncode(samples, payload, count);
}

int64_t decode_room(int32_t length) { return length; }

int32_t decode(void * /*state*/, const uint8_t *payload, int32_t length, int16_t *samples,
               int32_t /*capacity*/) {
    return ulawDecode(payload, samples, length);
}

}  // namespace

extern constinit const CodecDescriptor ulaw_codec{
    .name = "ulaw",
    .id = SONA_CODEC_ULAW,
    .samples_per_frame = 0,
    .bytes_per_frame = 0,
    .bit_rate = 64000,
    .delay_samples = 0,
    .variable_frames = false,
    .max_payload = max_payload,
    .encode = encode,
    .decode_room = decode_room,
    .decode = decode,
    .conceals_from_history = true,
};

}  // namespace sona
