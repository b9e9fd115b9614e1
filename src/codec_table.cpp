// The codec modules behind each codec id. Adding a codec is one entry here
// and one line of the table at the end.
// Each frame codec's entry stands under #if SONA_WITH_<MODULE>, which the
// build defines for the modules it includes (see cmake/SonaCodec.cmake);
// the ids of a module left out carry no codec.
#include "codec_table.hpp"

#include <array>
#include <new>

#include "sona.h"
#include "sona_codecs.h"
#if SONA_WITH_GSM
#include "codecs/gsm/gsm_state.hpp"
#endif
#if SONA_WITH_LPC10
#include "codecs/lpc10/lpc10_frame.hpp"
#endif

namespace sona {
namespace {

// IMA ADPCM keeps its coder state between packets on the encoder side only.
void *create_adpcm_encoder() { return new (std::nothrow) AdpcmState{}; }
void destroy_adpcm_encoder(void *st) { delete static_cast<AdpcmState *>(st); }

constexpr CodecOps adpcm_ops{.frame_samples = 0,
                             .frame_bytes = 0,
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

constexpr CodecOps gsm_ops{.frame_samples = 160,
                           .frame_bytes = 33,
                           .create_encoder = create_gsm,
                           .destroy_encoder = destroy_gsm,
                           .prepare_encoder = prepare_gsm_encoder,
                           .encode_frame = encode_gsm,
                           .create_decoder = create_gsm,
                           .reset_decoder = reset_gsm,
                           .destroy_decoder = destroy_gsm,
                           .decode_frame = decode_gsm};
#endif

#if SONA_WITH_LPC10
// LPC-10 at 2400 bit/s and its variable-rate variant share state types;
// variable-rate frames tell their length by their first byte.
Lpc10EncoderState *lpc10_enc(void *st) { return static_cast<Lpc10EncoderState *>(st); }
Lpc10DecoderState *lpc10_dec(void *st) { return static_cast<Lpc10DecoderState *>(st); }
void *create_lpc10_encoder() { return init_lpc10_encoder_state(create_lpc10_encoder_state()); }
void destroy_lpc10_encoder(void *st) { destroy_lpc10_encoder_state(lpc10_enc(st)); }
int32_t encode_lpc10(void *st, const int16_t *samples, uint8_t *frame) {
    return lpc10_encode(samples, frame, lpc10_enc(st));
}
int32_t encode_vbr_lpc10(void *st, const int16_t *samples, uint8_t *frame) {
    return vbr_lpc10_encode(samples, frame, lpc10_enc(st));
}
void *create_lpc10_decoder() { return init_lpc10_decoder_state(create_lpc10_decoder_state()); }
void reset_lpc10_decoder(void *st) { init_lpc10_decoder_state(lpc10_dec(st)); }
void destroy_lpc10_decoder(void *st) { destroy_lpc10_decoder_state(lpc10_dec(st)); }
int32_t decode_lpc10(void *st, const uint8_t *frame, int16_t *samples) {
    return lpc10_decode(frame, samples, lpc10_dec(st));
}
int32_t decode_vbr_lpc10(void *st, const uint8_t *frame, int16_t *samples) {
    int32_t frame_bytes = 0;
    return vbr_lpc10_decode(frame, samples, lpc10_dec(st), &frame_bytes);
}

constexpr CodecOps lpc10_ops{.frame_samples = 180,
                             .frame_bytes = 7,
                             .create_encoder = create_lpc10_encoder,
                             .destroy_encoder = destroy_lpc10_encoder,
                             .encode_frame = encode_lpc10,
                             .create_decoder = create_lpc10_decoder,
                             .reset_decoder = reset_lpc10_decoder,
                             .destroy_decoder = destroy_lpc10_decoder,
                             .decode_frame = decode_lpc10};
constexpr CodecOps vbr_lpc10_ops{.frame_samples = 180,
                                 .frame_bytes = 7,
                                 .create_encoder = create_lpc10_encoder,
                                 .destroy_encoder = destroy_lpc10_encoder,
                                 .encode_frame = encode_vbr_lpc10,
                                 .create_decoder = create_lpc10_decoder,
                                 .reset_decoder = reset_lpc10_decoder,
                                 .destroy_decoder = destroy_lpc10_decoder,
                                 .decode_frame = decode_vbr_lpc10,
                                 .frame_length = vbr_lpc10_frame_length};
#endif

#if SONA_WITH_LPC
// LPC 4800 bit/s.
void *create_lpc_encoder() {
    LpcEncoderState *st = create_lpc_encoder_state();
    if (st) init_lpc_encoder_state(st);
    return st;
}
void destroy_lpc_encoder(void *st) {
    destroy_lpc_encoder_state(static_cast<LpcEncoderState *>(st));
}
int32_t encode_lpc(void *st, const int16_t *samples, uint8_t *frame) {
    return lpc_encode(samples, frame, static_cast<LpcEncoderState *>(st));
}
void *create_lpc_decoder() {
    LpcDecoderState *st = create_lpc_decoder_state();
    if (st) init_lpc_decoder_state(st);
    return st;
}
void reset_lpc_decoder(void *st) { init_lpc_decoder_state(static_cast<LpcDecoderState *>(st)); }
void destroy_lpc_decoder(void *st) {
    destroy_lpc_decoder_state(static_cast<LpcDecoderState *>(st));
}
int32_t decode_lpc(void *st, const uint8_t *frame, int16_t *samples) {
    return lpc_decode(frame, samples, static_cast<LpcDecoderState *>(st));
}

constexpr CodecOps lpc_ops{.frame_samples = 160,
                           .frame_bytes = 12,
                           .create_encoder = create_lpc_encoder,
                           .destroy_encoder = destroy_lpc_encoder,
                           .encode_frame = encode_lpc,
                           .create_decoder = create_lpc_decoder,
                           .reset_decoder = reset_lpc_decoder,
                           .destroy_decoder = destroy_lpc_decoder,
                           .decode_frame = decode_lpc};
#endif

#if SONA_WITH_OPENLPC
// OpenLPC: one module at two frame lengths, fixed when a state is made or reset.
template <int32_t FrameLen>
void *create_openlpc_encoder() {
    OpenlpcEncoderState *st = create_openlpc_encoder_state();
    if (st) init_openlpc_encoder_state(st, FrameLen);
    return st;
}
void destroy_openlpc_encoder(void *st) {
    destroy_openlpc_encoder_state(static_cast<OpenlpcEncoderState *>(st));
}
int32_t encode_openlpc(void *st, const int16_t *samples, uint8_t *frame) {
    return openlpc_encode(samples, frame, static_cast<OpenlpcEncoderState *>(st));
}
template <int32_t FrameLen>
void reset_openlpc_decoder(void *st) {
    init_openlpc_decoder_state(static_cast<OpenlpcDecoderState *>(st), FrameLen);
}
template <int32_t FrameLen>
void *create_openlpc_decoder() {
    OpenlpcDecoderState *st = create_openlpc_decoder_state();
    if (st) reset_openlpc_decoder<FrameLen>(st);
    return st;
}
void destroy_openlpc_decoder(void *st) {
    destroy_openlpc_decoder_state(static_cast<OpenlpcDecoderState *>(st));
}
int32_t decode_openlpc(void *st, const uint8_t *frame, int16_t *samples) {
    return openlpc_decode(frame, samples, static_cast<OpenlpcDecoderState *>(st));
}

template <int32_t FrameLen>
constexpr CodecOps openlpc_ops{.frame_samples = FrameLen,
                               .frame_bytes = 7,
                               .create_encoder = create_openlpc_encoder<FrameLen>,
                               .destroy_encoder = destroy_openlpc_encoder,
                               .encode_frame = encode_openlpc,
                               .create_decoder = create_openlpc_decoder<FrameLen>,
                               .reset_decoder = reset_openlpc_decoder<FrameLen>,
                               .destroy_decoder = destroy_openlpc_decoder,
                               .decode_frame = decode_openlpc};
#endif

#if SONA_WITH_CELP
// CELP: one module at three frame lengths, fixed when a state is made or
// reset; the search settings are passed before every packet, size first.
template <int32_t FrameLen>
void *create_celp_encoder() {
    CelpEncoderState *st = create_celp_encoder_state();
    if (st) init_celp_encoder_state(st, FrameLen);
    return st;
}
void destroy_celp_encoder(void *st) {
    destroy_celp_encoder_state(static_cast<CelpEncoderState *>(st));
}
void prepare_celp_encoder(void *st) {
    celp_set_encoder_option(static_cast<CelpEncoderState *>(st), 2, sona_state.celp_search_size);
    celp_set_encoder_option(static_cast<CelpEncoderState *>(st), 1, sona_state.celp_fast);
}
int32_t encode_celp(void *st, const int16_t *samples, uint8_t *frame) {
    return celp_encode(samples, frame, static_cast<CelpEncoderState *>(st));
}
template <int32_t FrameLen>
void reset_celp_decoder(void *st) {
    init_celp_decoder_state(static_cast<CelpDecoderState *>(st), FrameLen);
}
template <int32_t FrameLen>
void *create_celp_decoder() {
    CelpDecoderState *st = create_celp_decoder_state();
    if (st) reset_celp_decoder<FrameLen>(st);
    return st;
}
void destroy_celp_decoder(void *st) {
    destroy_celp_decoder_state(static_cast<CelpDecoderState *>(st));
}
int32_t decode_celp(void *st, const uint8_t *frame, int16_t *samples) {
    return celp_decode(frame, samples, static_cast<CelpDecoderState *>(st));
}

template <int32_t FrameLen>
constexpr CodecOps celp_ops{.frame_samples = FrameLen,
                            .frame_bytes = 17,
                            .create_encoder = create_celp_encoder<FrameLen>,
                            .destroy_encoder = destroy_celp_encoder,
                            .prepare_encoder = prepare_celp_encoder,
                            .encode_frame = encode_celp,
                            .create_decoder = create_celp_decoder<FrameLen>,
                            .reset_decoder = reset_celp_decoder<FrameLen>,
                            .destroy_decoder = destroy_celp_decoder,
                            .decode_frame = decode_celp};
#endif

// The entry of every codec id; ids without a codec stay null.
constexpr std::array<const CodecOps *, kCodecIds> make_table() {
    std::array<const CodecOps *, kCodecIds> t{};
#if SONA_WITH_GSM
    t[SONA_CODEC_GSM] = &gsm_ops;
#endif
#if SONA_WITH_LPC10
    t[SONA_CODEC_LPC10] = &lpc10_ops;
    t[SONA_CODEC_VBR_LPC10] = &vbr_lpc10_ops;
#endif
#if SONA_WITH_LPC
    t[SONA_CODEC_LPC] = &lpc_ops;
#endif
#if SONA_WITH_OPENLPC
    t[SONA_CODEC_OPENLPC_1400] = &openlpc_ops<320>;
    t[SONA_CODEC_OPENLPC_1800] = &openlpc_ops<250>;
#endif
#if SONA_WITH_CELP
    t[SONA_CODEC_CELP_4500] = &celp_ops<240>;
    t[SONA_CODEC_CELP_3000] = &celp_ops<360>;
    t[SONA_CODEC_CELP_2300] = &celp_ops<480>;
#endif
    t[SONA_CODEC_ADPCM] = &adpcm_ops;
    t[SONA_CODEC_ULAW] = &ulaw_ops;
    return t;
}

}  // namespace

constinit const std::array<const CodecOps *, kCodecIds> codec_table = make_table();

}  // namespace sona
