// The codec modules behind each codec id. Adding a codec is one entry here.
// Each frame codec's entry stands under #if SONA_WITH_<MODULE>, which the
// build defines for the modules it includes (see cmake/SonaCodec.cmake);
// the ids of a module left out carry no codec.
#include "codec_table.hpp"

#include <new>

#include "sona.h"
#include "sona_codecs.h"
#if SONA_WITH_GSM
#include "codecs/gsm/gsm_state.hpp"
#endif

namespace sona {
namespace {

// IMA ADPCM keeps its coder state between packets on the encoder side only.
void *create_adpcm_encoder() { return new (std::nothrow) AdpcmState{}; }
void destroy_adpcm_encoder(void *st) { delete static_cast<AdpcmState *>(st); }

constexpr CodecOps adpcm_ops{.frame_samples = 0, .frame_bytes = 0,
                             .create_encoder = create_adpcm_encoder,
                             .destroy_encoder = destroy_adpcm_encoder};
constexpr CodecOps ulaw_ops{.frame_samples = 0, .frame_bytes = 0};

#if SONA_WITH_GSM
// GSM 06.10: one state type for both directions; the LTP-cut setting is
// passed before every packet, and a decoder is reset in place.
GsmState *gsm(void *st) { return static_cast<GsmState *>(st); }
void *create_gsm() { return gsm_create(); }
void destroy_gsm(void *st) { gsm_destroy(gsm(st)); }
void prepare_gsm_encoder(void *st) {
    int32_t ltp_cut = sona_state.gsm_ltp_cut;
    gsm_option(gsm(st), 3, &ltp_cut);
}
int32_t encode_gsm(void *st, const int16_t *samples, uint8_t *frame) {
    return gsm_encode(gsm(st), samples, frame);
}
void reset_gsm(void *st) { gsm_reset(gsm(st)); }
int32_t decode_gsm(void *st, const uint8_t *frame, int16_t *samples) {
    return gsm_decode(gsm(st), frame, samples);
}

constexpr CodecOps gsm_ops{.frame_samples = 160, .frame_bytes = 33,
                           .create_encoder = create_gsm, .destroy_encoder = destroy_gsm,
                           .prepare_encoder = prepare_gsm_encoder, .encode_frame = encode_gsm,
                           .create_decoder = create_gsm, .reset_decoder = reset_gsm,
                           .destroy_decoder = destroy_gsm, .decode_frame = decode_gsm};
#endif

}  // namespace

const CodecOps *codec_ops(int32_t id) {
    switch (id) {
#if SONA_WITH_GSM
        case SONA_CODEC_GSM: return &gsm_ops;
#endif
        case SONA_CODEC_ADPCM: return &adpcm_ops;
        case SONA_CODEC_ULAW: return &ulaw_ops;
        default: return nullptr;
    }
}

}  // namespace sona
