// Mu-law in the codec table: one byte per sample, blocks of any count.
#include "codecs/common/codec_adapter.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

struct Ulaw {
    using Encoder = void;  // every sample is coded on its own
    static constexpr int32_t kBitRate = 64000;
    static constexpr int32_t kBlockMultiple = 1;

    static int64_t max_payload(int32_t count) { return count; }
    static int32_t encode(void * /*state*/, const int16_t *samples, int32_t count,
                          uint8_t *payload) {
        return ulawEncode(samples, payload, count);
    }
    static int64_t decode_room(int32_t length) { return length; }
    static int32_t decode(const uint8_t *payload, int32_t length, int16_t *samples) {
        return ulawDecode(payload, samples, length);
    }
};

}  // namespace

extern constinit const CodecDescriptor ulaw_codec =
    BlockCodec<Ulaw>::descriptor("ulaw", SONA_CODEC_ULAW);

}  // namespace sona
