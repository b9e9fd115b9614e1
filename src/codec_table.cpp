// The codec modules behind each codec id. Adding a codec is one entry here.
#include "codec_table.hpp"

#include <new>

#include "sona.h"
#include "sona_codecs.h"

namespace sona {
namespace {

// IMA ADPCM keeps its coder state between packets on the encoder side only.
void *create_adpcm_encoder() { return new (std::nothrow) AdpcmState{}; }
void destroy_adpcm_encoder(void *st) { delete static_cast<AdpcmState *>(st); }

constexpr CodecOps adpcm_ops{.frame_samples = 0, .frame_bytes = 0,
                             .create_encoder = create_adpcm_encoder,
                             .destroy_encoder = destroy_adpcm_encoder};
constexpr CodecOps ulaw_ops{.frame_samples = 0, .frame_bytes = 0};

}  // namespace

const CodecOps *codec_ops(int32_t id) {
    switch (id) {
        case SONA_CODEC_ADPCM: return &adpcm_ops;
        case SONA_CODEC_ULAW: return &ulaw_ops;
        default: return nullptr;
    }
}

}  // namespace sona
