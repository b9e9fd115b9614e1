/* Sona codec modules, callable directly. Every frame codec works on
 * 8000 samples/s 16-bit mono PCM. */
#ifndef SONA_CODECS_H
#define SONA_CODECS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Mu-law: one byte per sample. Both return count. */
int32_t ulawEncode(const int16_t *samples, uint8_t *bytes, int32_t count);
int32_t ulawDecode(const uint8_t *bytes, int16_t *samples, int32_t count);

/* IMA ADPCM: two 4-bit codes per byte, high nibble first. */
typedef struct AdpcmState {
    int16_t predicted;
    int8_t step_index;
} AdpcmState;
int32_t adpcm_coder(const int16_t *samples, uint8_t *bytes, int32_t count, AdpcmState *state);
int32_t adpcm_decoder(const uint8_t *bytes, int16_t *samples, int32_t byte_count,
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

/* GSM 06.10 full rate: 160 samples <-> 33 bytes. */
GsmState *gsm_create(void);
void gsm_destroy(GsmState *st);
int32_t gsm_option(GsmState *st, int32_t option, int32_t *value);
int32_t gsm_encode(GsmState *st, const int16_t *samples, uint8_t *frame);
int32_t gsm_decode(GsmState *st, const uint8_t *frame, int16_t *samples);

/* LPC-10: 180 samples <-> 7 bytes (variable rate: 1, 4 or 7 bytes). */
Lpc10EncoderState *create_lpc10_encoder_state(void);
Lpc10EncoderState *init_lpc10_encoder_state(Lpc10EncoderState *st);
int32_t lpc10_encode(const int16_t *samples, uint8_t *frame, Lpc10EncoderState *st);
int32_t vbr_lpc10_encode(const int16_t *samples, uint8_t *frame, Lpc10EncoderState *st);
int32_t lpc10_encode_int(const int16_t *samples, uint8_t *frame, Lpc10EncoderState *st,
                         int32_t vbr);
void destroy_lpc10_encoder_state(Lpc10EncoderState *st);
Lpc10DecoderState *create_lpc10_decoder_state(void);
Lpc10DecoderState *init_lpc10_decoder_state(Lpc10DecoderState *st);
int32_t lpc10_decode(const uint8_t *frame, int16_t *samples, Lpc10DecoderState *st);
int32_t vbr_lpc10_decode(const uint8_t *frame, int16_t *samples, Lpc10DecoderState *st,
                         int32_t *frame_bytes);
void destroy_lpc10_decoder_state(Lpc10DecoderState *st);

/* CELP: 240, 360 or 480 samples <-> 17 bytes. */
CelpEncoderState *create_celp_encoder_state(void);
void init_celp_encoder_state(CelpEncoderState *st, int32_t frame_length);
void celp_set_encoder_option(CelpEncoderState *st, int32_t option, int32_t value);
int32_t celp_encode(const int16_t *samples, uint8_t *frame, CelpEncoderState *st);
void destroy_celp_encoder_state(CelpEncoderState *st);
CelpDecoderState *create_celp_decoder_state(void);
void init_celp_decoder_state(CelpDecoderState *st, int32_t frame_length);
int32_t celp_decode(const uint8_t *frame, int16_t *samples, CelpDecoderState *st);
void destroy_celp_decoder_state(CelpDecoderState *st);

/* OpenLPC: 320 or 250 samples <-> 7 bytes. */
OpenlpcEncoderState *create_openlpc_encoder_state(void);
void init_openlpc_encoder_state(OpenlpcEncoderState *st, int32_t frame_len);
int32_t openlpc_encode(const int16_t *samples, uint8_t *frame, OpenlpcEncoderState *st);
void destroy_openlpc_encoder_state(OpenlpcEncoderState *st);
OpenlpcDecoderState *create_openlpc_decoder_state(void);
void init_openlpc_decoder_state(OpenlpcDecoderState *st, int32_t frame_len);
int32_t openlpc_decode(const uint8_t *frame, int16_t *samples, OpenlpcDecoderState *st);
void destroy_openlpc_decoder_state(OpenlpcDecoderState *st);

/* LPC 4800 bit/s: 160 samples <-> 12 bytes. */
LpcEncoderState *create_lpc_encoder_state(void);
void init_lpc_encoder_state(LpcEncoderState *st);
int32_t lpc_encode(const int16_t *samples, uint8_t *frame, LpcEncoderState *st);
void destroy_lpc_encoder_state(LpcEncoderState *st);
LpcDecoderState *create_lpc_decoder_state(void);
void init_lpc_decoder_state(LpcDecoderState *st);
int32_t lpc_decode(const uint8_t *frame, int16_t *samples, LpcDecoderState *st);
void destroy_lpc_decoder_state(LpcDecoderState *st);

#ifdef __cplusplus
}
#endif

#endif
