// IMA ADPCM in the codec table: blocks of any count, each payload led by a
// 3-byte header with the encoder's state before its first sample
// (predicted value big-endian, then step index), so that every packet
// decodes on its own. Only the encoder keeps a state between packets.
#include <algorithm>

#include "big_endian.hpp"
#include "codecs/common/codec_adapter.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

constexpr int32_t kHeaderBytes = 3;
constexpr int32_t kMaxStepIndex = 88;

struct Adpcm {
    using Encoder = AdpcmState;
    static constexpr int32_t kBitRate = 32000;
    static constexpr int32_t kBlockMultiple = 2;  // codes go in pairs, one byte each

    // Two codes per byte, the last byte half used for an odd count.
    static int64_t max_payload(int32_t count) {
        return count > 0 ? kHeaderBytes + int64_t{count} / 2 + (count & 1) : kHeaderBytes;
    }
    static int32_t encode(AdpcmState *state, const int16_t *samples, int32_t count,
                          uint8_t *payload) {
        put_be16(payload, static_cast<uint16_t>(state->predicted));
        payload[2] = static_cast<uint8_t>(state->step_index);
        return kHeaderBytes + adpcm_coder(samples, payload + kHeaderBytes, count, state);
    }
    static int64_t decode_room(int32_t length) {
        return length >= kHeaderBytes ? 2 * (int64_t{length} - kHeaderBytes) : -1;
    }
    static int32_t decode(const uint8_t *payload, int32_t length, int16_t *samples) {
        AdpcmState state{static_cast<int16_t>(get_be16(payload)),
                         static_cast<int8_t>(std::min<int32_t>(payload[2], kMaxStepIndex))};
        return adpcm_decoder(payload + kHeaderBytes, samples, length - kHeaderBytes, &state);
    }
};

}  // namespace

extern constinit const CodecDescriptor adpcm_codec =
    BlockCodec<Adpcm>::descriptor("adpcm", SONA_CODEC_ADPCM);

}  // namespace sona
