/* Sona codec modules, callable directly. Every frame codec works on
 * 8000 samples/s 16-bit mono PCM. */
#ifndef SONA_CODECS_H
#define SONA_CODECS_H

#include <stdint.h>

#include "sona.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mu-law: one byte per sample. Both return count. */
SONA_API int32_t sona_ulawEncode(const int16_t *samples, uint8_t *bytes, int32_t count);
SONA_API int32_t sona_ulawDecode(const uint8_t *bytes, int16_t *samples, int32_t count);

/* IMA ADPCM: two 4-bit codes per byte, high nibble first. */
typedef struct AdpcmState {
    int16_t predicted;
    int8_t step_index;
} AdpcmState;
SONA_API int32_t sona_adpcm_coder(const int16_t *samples, uint8_t *bytes, int32_t count,
                                  AdpcmState *state);
SONA_API int32_t sona_adpcm_decoder(const uint8_t *bytes, int16_t *samples, int32_t byte_count,
                                    AdpcmState *state);

typedef struct LpcEncoderState LpcEncoderState;
typedef struct LpcDecoderState LpcDecoderState;
typedef struct OpenlpcEncoderState OpenlpcEncoderState;
typedef struct OpenlpcDecoderState OpenlpcDecoderState;
typedef struct Lpc10EncoderState Lpc10EncoderState;
typedef struct Lpc10DecoderState Lpc10DecoderState;
typedef struct CelpEncoderState CelpEncoderState;
typedef struct CelpDecoderState CelpDecoderState;
typedef struct GsmState GsmState;

/** gsm_option number of the long-term-predictor cut: a nonzero value selects
 *  the reduced lag search of the encoder. */
#define SONA_GSM_OPTION_LTP_CUT 3

/* GSM 06.10 full rate: 160 samples <-> 33 bytes. */
SONA_API GsmState *sona_gsm_create(void);
SONA_API void sona_gsm_destroy(GsmState *st);
SONA_API int32_t sona_gsm_option(GsmState *st, int32_t option, int32_t *value);
SONA_API int32_t sona_gsm_encode(GsmState *st, const int16_t *samples, uint8_t *frame);
SONA_API int32_t sona_gsm_decode(GsmState *st, const uint8_t *frame, int16_t *samples);

/* LPC-10: 180 samples <-> 7 bytes (variable rate: 1, 4 or 7 bytes). */
SONA_API Lpc10EncoderState *sona_create_lpc10_encoder_state(void);
SONA_API Lpc10EncoderState *sona_init_lpc10_encoder_state(Lpc10EncoderState *st);
SONA_API int32_t sona_lpc10_encode(const int16_t *samples, uint8_t *frame, Lpc10EncoderState *st);
SONA_API int32_t sona_vbr_lpc10_encode(const int16_t *samples, uint8_t *frame,
                                       Lpc10EncoderState *st);
SONA_API int32_t sona_lpc10_encode_int(const int16_t *samples, uint8_t *frame,
                                       Lpc10EncoderState *st, int32_t vbr);
SONA_API void sona_destroy_lpc10_encoder_state(Lpc10EncoderState *st);
SONA_API Lpc10DecoderState *sona_create_lpc10_decoder_state(void);
SONA_API Lpc10DecoderState *sona_init_lpc10_decoder_state(Lpc10DecoderState *st);
SONA_API int32_t sona_lpc10_decode(const uint8_t *frame, int16_t *samples, Lpc10DecoderState *st);
SONA_API int32_t sona_vbr_lpc10_decode(const uint8_t *frame, int16_t *samples,
                                       Lpc10DecoderState *st, int32_t *frame_bytes);
SONA_API void sona_destroy_lpc10_decoder_state(Lpc10DecoderState *st);

/** celp_set_encoder_option number of the fast-search flag (nonzero: fast). */
#define SONA_CELP_OPTION_FAST 1
/** celp_set_encoder_option number of the stochastic search size: how many
 *  codebook entries the encoder searches, 0 to 256. */
#define SONA_CELP_OPTION_SEARCH_SIZE 2

/* CELP: 240, 360 or 480 samples <-> 17 bytes. */
SONA_API CelpEncoderState *sona_create_celp_encoder_state(void);
SONA_API void sona_init_celp_encoder_state(CelpEncoderState *st, int32_t frame_length);
SONA_API void sona_celp_set_encoder_option(CelpEncoderState *st, int32_t option, int32_t value);
SONA_API int32_t sona_celp_encode(const int16_t *samples, uint8_t *frame, CelpEncoderState *st);
SONA_API void sona_destroy_celp_encoder_state(CelpEncoderState *st);
SONA_API CelpDecoderState *sona_create_celp_decoder_state(void);
SONA_API void sona_init_celp_decoder_state(CelpDecoderState *st, int32_t frame_length);
SONA_API int32_t sona_celp_decode(const uint8_t *frame, int16_t *samples, CelpDecoderState *st);
SONA_API void sona_destroy_celp_decoder_state(CelpDecoderState *st);

/* OpenLPC: 320 or 250 samples <-> 7 bytes. */
SONA_API OpenlpcEncoderState *sona_create_openlpc_encoder_state(void);
SONA_API void sona_init_openlpc_encoder_state(OpenlpcEncoderState *st, int32_t frame_len);
SONA_API int32_t sona_openlpc_encode(const int16_t *samples, uint8_t *frame,
                                     OpenlpcEncoderState *st);
SONA_API void sona_destroy_openlpc_encoder_state(OpenlpcEncoderState *st);
SONA_API OpenlpcDecoderState *sona_create_openlpc_decoder_state(void);
SONA_API void sona_init_openlpc_decoder_state(OpenlpcDecoderState *st, int32_t frame_len);
SONA_API int32_t sona_openlpc_decode(const uint8_t *frame, int16_t *samples,
                                     OpenlpcDecoderState *st);
SONA_API void sona_destroy_openlpc_decoder_state(OpenlpcDecoderState *st);

/* LPC 4800 bit/s: 160 samples <-> 12 bytes. */
SONA_API LpcEncoderState *sona_create_lpc_encoder_state(void);
SONA_API void sona_init_lpc_encoder_state(LpcEncoderState *st);
SONA_API int32_t sona_lpc_encode(const int16_t *samples, uint8_t *frame, LpcEncoderState *st);
SONA_API void sona_destroy_lpc_encoder_state(LpcEncoderState *st);
SONA_API LpcDecoderState *sona_create_lpc_decoder_state(void);
SONA_API void sona_init_lpc_decoder_state(LpcDecoderState *st);
SONA_API int32_t sona_lpc_decode(const uint8_t *frame, int16_t *samples, LpcDecoderState *st);
SONA_API void sona_destroy_lpc_decoder_state(LpcDecoderState *st);

#ifdef __cplusplus
}
#endif

/* The library exports the codec functions under the prefix sona_, so that
 * a program can also link another codec library whose functions bear the
 * short names. The short names below map onto the prefixed ones; a host
 * that includes such a library's header defines SONA_NO_SHORT_NAMES and
 * calls the prefixed names. */
#ifndef SONA_NO_SHORT_NAMES
#define ulawEncode sona_ulawEncode
#define ulawDecode sona_ulawDecode
#define adpcm_coder sona_adpcm_coder
#define adpcm_decoder sona_adpcm_decoder
#define gsm_create sona_gsm_create
#define gsm_destroy sona_gsm_destroy
#define gsm_option sona_gsm_option
#define gsm_encode sona_gsm_encode
#define gsm_decode sona_gsm_decode
#define create_lpc10_encoder_state sona_create_lpc10_encoder_state
#define init_lpc10_encoder_state sona_init_lpc10_encoder_state
#define lpc10_encode sona_lpc10_encode
#define vbr_lpc10_encode sona_vbr_lpc10_encode
#define lpc10_encode_int sona_lpc10_encode_int
#define destroy_lpc10_encoder_state sona_destroy_lpc10_encoder_state
#define create_lpc10_decoder_state sona_create_lpc10_decoder_state
#define init_lpc10_decoder_state sona_init_lpc10_decoder_state
#define lpc10_decode sona_lpc10_decode
#define vbr_lpc10_decode sona_vbr_lpc10_decode
#define destroy_lpc10_decoder_state sona_destroy_lpc10_decoder_state
#define create_celp_encoder_state sona_create_celp_encoder_state
#define init_celp_encoder_state sona_init_celp_encoder_state
#define celp_set_encoder_option sona_celp_set_encoder_option
#define celp_encode sona_celp_encode
#define destroy_celp_encoder_state sona_destroy_celp_encoder_state
#define create_celp_decoder_state sona_create_celp_decoder_state
#define init_celp_decoder_state sona_init_celp_decoder_state
#define celp_decode sona_celp_decode
#define destroy_celp_decoder_state sona_destroy_celp_decoder_state
#define create_openlpc_encoder_state sona_create_openlpc_encoder_state
#define init_openlpc_encoder_state sona_init_openlpc_encoder_state
#define openlpc_encode sona_openlpc_encode
#define destroy_openlpc_encoder_state sona_destroy_openlpc_encoder_state
#define create_openlpc_decoder_state sona_create_openlpc_decoder_state
#define init_openlpc_decoder_state sona_init_openlpc_decoder_state
#define openlpc_decode sona_openlpc_decode
#define destroy_openlpc_decoder_state sona_destroy_openlpc_decoder_state
#define create_lpc_encoder_state sona_create_lpc_encoder_state
#define init_lpc_encoder_state sona_init_lpc_encoder_state
#define lpc_encode sona_lpc_encode
#define destroy_lpc_encoder_state sona_destroy_lpc_encoder_state
#define create_lpc_decoder_state sona_create_lpc_decoder_state
#define init_lpc_decoder_state sona_init_lpc_decoder_state
#define lpc_decode sona_lpc_decode
#define destroy_lpc_decoder_state sona_destroy_lpc_decoder_state
#endif

#endif
