/**
 * @file sona_codecs.h
 * @brief The codec modules of Sona, callable directly, frame by frame.
 *
 * Every codec works on 8000 samples/s 16-bit signed mono PCM. A frame codec
 * turns a fixed number of samples into a fixed number of bytes (its frame)
 * and back; mu-law and IMA ADPCM code blocks of any length. The packet layer
 * of sona.h calls these functions; a host needs them only for frames
 * without packets.
 *
 * A state made by a create call belongs to the caller until the matching
 * destroy call, which accepts null. The create calls of LPC, LPC-10,
 * OpenLPC and CELP only allocate: call the matching init function before the
 * first frame, and again to start a stream afresh. Every function takes
 * valid pointers and buffers of the sizes it states; none checks them.
 *
 * Threads: a state serves one stream and belongs to one thread at a time;
 * different states may be used on different threads at once. The LPC,
 * LPC-10 and OpenLPC decoders draw their noise from generators of each
 * state's own, seeded when the state is made.
 *
 * The library exports these functions under the prefix `sona_`
 * (sona_gsm_create() and so on), so that a program can also link another
 * codec library whose functions bear the short names. The header maps the
 * short names callers use (gsm_create() and so on) onto the prefixed ones;
 * a host that includes such another library's header defines
 * `SONA_NO_SHORT_NAMES` before this header and calls the prefixed names.
 */
#ifndef SONA_CODECS_H
#define SONA_CODECS_H

#include <stdint.h>

#include "sona.h"

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @name Mu-law
 * One byte per sample (ITU-T G.711 mu-law), 64000 bit/s.
 * @{
 */

/**
 * @brief Encodes samples into mu-law bytes.
 * @param samples @p count samples; only read.
 * @param bytes where the @p count bytes go.
 * @param count samples; 0 or less touches nothing.
 * @return @p count.
 */
SONA_API int32_t sona_ulawEncode(const int16_t *samples, uint8_t *bytes, int32_t count);

/**
 * @brief Decodes mu-law bytes into samples.
 * @param bytes @p count bytes; only read.
 * @param samples where the @p count samples go.
 * @param count bytes; 0 or less touches nothing.
 * @return @p count.
 */
SONA_API int32_t sona_ulawDecode(const uint8_t *bytes, int16_t *samples, int32_t count);
/** @} */

/**
 * @name IMA ADPCM
 * Two 4-bit codes per byte, the earlier sample in the high nibble, 32000 bit/s.
 * @{
 */

/** @brief The coder state of IMA ADPCM, both directions; start from all zero. */
typedef struct AdpcmState {
    int16_t predicted; /**< @brief The predicted value of the next sample. */
    int8_t step_index; /**< @brief Index into the step-size table, 0 to 88. */
} AdpcmState;

/**
 * @brief Encodes samples into 4-bit codes.
 * @param samples @p count samples; only read.
 * @param bytes where the (@p count + 1) / 2 code bytes go. For an odd count
 *        the last byte's low nibble codes a repeat of the last sample.
 * @param count samples; 0 or less writes nothing.
 * @param state the coder state, advanced to follow the last sample.
 * @return the bytes written, (@p count + 1) / 2; 0 for a count of 0 or less.
 */
SONA_API int32_t sona_adpcm_coder(const int16_t *samples, uint8_t *bytes, int32_t count,
                                  AdpcmState *state);

/**
 * @brief Decodes 4-bit codes into samples.
 * @param bytes @p byte_count code bytes; only read.
 * @param samples where the 2 × @p byte_count samples go.
 * @param byte_count code bytes; 0 or less writes nothing.
 * @param state the coder state to start from, advanced past the last code.
 * @return the samples written, 2 × @p byte_count; 0 for a count of 0 or less.
 */
SONA_API int32_t sona_adpcm_decoder(const uint8_t *bytes, int16_t *samples, int32_t byte_count,
                                    AdpcmState *state);
/** @} */

/** @brief State of an LPC 4800 bit/s encoder. */
typedef struct LpcEncoderState LpcEncoderState;
/** @brief State of an LPC 4800 bit/s decoder. */
typedef struct LpcDecoderState LpcDecoderState;
/** @brief State of an OpenLPC encoder. */
typedef struct OpenlpcEncoderState OpenlpcEncoderState;
/** @brief State of an OpenLPC decoder. */
typedef struct OpenlpcDecoderState OpenlpcDecoderState;
/** @brief State of an LPC-10 encoder (fixed and variable rate). */
typedef struct Lpc10EncoderState Lpc10EncoderState;
/** @brief State of an LPC-10 decoder (fixed and variable rate). */
typedef struct Lpc10DecoderState Lpc10DecoderState;
/** @brief State of a CELP encoder. */
typedef struct CelpEncoderState CelpEncoderState;
/** @brief State of a CELP decoder. */
typedef struct CelpDecoderState CelpDecoderState;
/** @brief State of a GSM 06.10 encoder or decoder (one type for both). */
typedef struct GsmState GsmState;

/**
 * @name GSM 06.10 full rate
 * 160 samples per 33-byte frame, 13200 bit/s.
 * @{
 */

/** @brief gsm_option() number of the long-term-predictor cut: a nonzero value
 *  selects the reduced lag search of the encoder. */
#define SONA_GSM_OPTION_LTP_CUT 3

/**
 * @brief Makes a GSM state, ready for encoding or decoding one stream.
 * @return the state, owned by the caller (release it with gsm_destroy()), or
 *         null when memory runs out.
 */
SONA_API GsmState *sona_gsm_create(void);

/**
 * @brief Releases a GSM state.
 * @param st the state, or null (ignored).
 */
SONA_API void sona_gsm_destroy(GsmState *st);

/**
 * @brief Reads and optionally sets an option of a GSM state.
 * @param st the state.
 * @param option #SONA_GSM_OPTION_LTP_CUT, the only option.
 * @param value null to only read, or the new value, which the state copies.
 * @return the option's previous value; -1 for an unknown option, which
 *         changes nothing.
 */
SONA_API int32_t sona_gsm_option(GsmState *st, int32_t option, int32_t *value);

/**
 * @brief Encodes one frame.
 * @param st the state.
 * @param samples 160 samples; only read.
 * @param frame where the 33 bytes go.
 * @return 33.
 */
SONA_API int32_t sona_gsm_encode(GsmState *st, const int16_t *samples, uint8_t *frame);

/**
 * @brief Decodes one frame.
 * @param st the state.
 * @param frame 33 bytes; only read.
 * @param samples where the 160 samples go.
 * @return 160; 0 for bytes that are no GSM frame (the high nibble of the
 *         first byte is not 0xD), with nothing written and the state
 *         unchanged.
 */
SONA_API int32_t sona_gsm_decode(GsmState *st, const uint8_t *frame, int16_t *samples);
/** @} */

/**
 * @name LPC-10
 * 180 samples per 7-byte frame, 2489 bit/s; at variable rate, frames of 1,
 * 4 or 7 bytes that tell their own length by their first bits.
 * @{
 */

/**
 * @brief Allocates an LPC-10 encoder state; init_lpc10_encoder_state() must
 * follow before the first frame.
 * @return the state, owned by the caller (release it with
 *         destroy_lpc10_encoder_state()), or null when memory runs out.
 */
SONA_API Lpc10EncoderState *sona_create_lpc10_encoder_state(void);

/**
 * @brief Sets an LPC-10 encoder state to the start of a stream.
 * @param st the state, or null (ignored).
 * @return @p st.
 */
SONA_API Lpc10EncoderState *sona_init_lpc10_encoder_state(Lpc10EncoderState *st);

/**
 * @brief Encodes one frame at the fixed rate.
 * @param samples 180 samples; only read.
 * @param frame where the 7 bytes go.
 * @param st the state.
 * @return 7.
 */
SONA_API int32_t sona_lpc10_encode(const int16_t *samples, uint8_t *frame, Lpc10EncoderState *st);

/**
 * @brief Encodes one frame at the variable rate: silent and unvoiced frames
 * are shorter.
 * @param samples 180 samples; only read.
 * @param frame where the frame goes: all 7 bytes are written, those past the
 *        frame's length as 0.
 * @param st the state.
 * @return the frame's length: 1, 4 or 7 bytes.
 */
SONA_API int32_t sona_vbr_lpc10_encode(const int16_t *samples, uint8_t *frame,
                                       Lpc10EncoderState *st);

/**
 * @brief Encodes one frame at either rate: lpc10_encode() and
 * vbr_lpc10_encode() in one.
 * @param samples 180 samples; only read.
 * @param frame where the frame goes: all 7 bytes are written.
 * @param st the state.
 * @param vbr nonzero for the variable rate.
 * @return the frame's length: 7 at the fixed rate; 1, 4 or 7 at the variable rate.
 */
SONA_API int32_t sona_lpc10_encode_int(const int16_t *samples, uint8_t *frame,
                                       Lpc10EncoderState *st, int32_t vbr);

/**
 * @brief Releases an LPC-10 encoder state.
 * @param st the state, or null (ignored).
 */
SONA_API void sona_destroy_lpc10_encoder_state(Lpc10EncoderState *st);

/**
 * @brief Allocates an LPC-10 decoder state; init_lpc10_decoder_state() must
 * follow before the first frame.
 * @return the state, owned by the caller (release it with
 *         destroy_lpc10_decoder_state()), or null when memory runs out.
 */
SONA_API Lpc10DecoderState *sona_create_lpc10_decoder_state(void);

/**
 * @brief Sets an LPC-10 decoder state to the start of a stream.
 * @param st the state, or null (ignored).
 * @return @p st.
 */
SONA_API Lpc10DecoderState *sona_init_lpc10_decoder_state(Lpc10DecoderState *st);

/**
 * @brief Decodes one fixed-rate frame.
 * @param frame 7 bytes; only read.
 * @param samples where the 180 samples go.
 * @param st the state.
 * @return 180.
 */
SONA_API int32_t sona_lpc10_decode(const uint8_t *frame, int16_t *samples, Lpc10DecoderState *st);

/**
 * @brief Decodes one variable-rate frame.
 * @param frame the frame; only read, and only as many bytes as its first
 *        bits say it has (1, 4 or 7).
 * @param samples where the 180 samples go.
 * @param st the state.
 * @param frame_bytes receives the frame's length in bytes: 1, 4 or 7.
 * @return 180.
 */
SONA_API int32_t sona_vbr_lpc10_decode(const uint8_t *frame, int16_t *samples,
                                       Lpc10DecoderState *st, int32_t *frame_bytes);

/**
 * @brief Releases an LPC-10 decoder state.
 * @param st the state, or null (ignored).
 */
SONA_API void sona_destroy_lpc10_decoder_state(Lpc10DecoderState *st);
/** @} */

/**
 * @name CELP
 * 240, 360 or 480 samples per 17-byte frame: about 4500, 3000 and 2300 bit/s.
 * @{
 */

/** @brief celp_set_encoder_option() number of the fast-search flag (nonzero: fast). */
#define SONA_CELP_OPTION_FAST 1
/** @brief celp_set_encoder_option() number of the stochastic search size: how
 *  many codebook entries the encoder searches, 0 to 256. */
#define SONA_CELP_OPTION_SEARCH_SIZE 2

/**
 * @brief Allocates a zeroed CELP encoder state; init_celp_encoder_state()
 * must follow before the first frame.
 * @return the state, owned by the caller (release it with
 *         destroy_celp_encoder_state()), or null when memory runs out.
 */
SONA_API CelpEncoderState *sona_create_celp_encoder_state(void);

/**
 * @brief Sets a CELP encoder state to the start of a stream, searching the
 * whole codebook without the fast searches.
 * @param st the state.
 * @param frame_length samples per frame: a multiple of 4 from 240 to 480
 *        (the packet layer uses 240, 360 and 480); any other value gives 240.
 */
SONA_API void sona_init_celp_encoder_state(CelpEncoderState *st, int32_t frame_length);

/**
 * @brief Sets an option of the CELP encoder; neither changes the frame format.
 * @param st the state.
 * @param option #SONA_CELP_OPTION_FAST or #SONA_CELP_OPTION_SEARCH_SIZE; any
 *        other number is ignored.
 * @param value the option's value; the search size is clamped to 0 to 256.
 */
SONA_API void sona_celp_set_encoder_option(CelpEncoderState *st, int32_t option, int32_t value);

/**
 * @brief Encodes one frame.
 * @param samples one frame of samples (the state's frame length); only read.
 * @param frame where the 17 bytes go.
 * @param st the state.
 * @return 17.
 */
SONA_API int32_t sona_celp_encode(const int16_t *samples, uint8_t *frame, CelpEncoderState *st);

/**
 * @brief Releases a CELP encoder state.
 * @param st the state, or null (ignored).
 */
SONA_API void sona_destroy_celp_encoder_state(CelpEncoderState *st);

/**
 * @brief Allocates a zeroed CELP decoder state; init_celp_decoder_state()
 * must follow before the first frame.
 * @return the state, owned by the caller (release it with
 *         destroy_celp_decoder_state()), or null when memory runs out.
 */
SONA_API CelpDecoderState *sona_create_celp_decoder_state(void);

/**
 * @brief Sets a CELP decoder state's frame length and spectral history to
 * the start of a stream. Called again after lost frames, it keeps the
 * adaptive codebook and the filter memories.
 * @param st the state.
 * @param frame_length samples per frame, as for init_celp_encoder_state().
 */
SONA_API void sona_init_celp_decoder_state(CelpDecoderState *st, int32_t frame_length);

/**
 * @brief Decodes one frame.
 * @param frame 17 bytes; only read.
 * @param samples where one frame of samples (the state's frame length) goes.
 * @param st the state.
 * @return the frame length in samples.
 */
SONA_API int32_t sona_celp_decode(const uint8_t *frame, int16_t *samples, CelpDecoderState *st);

/**
 * @brief Releases a CELP decoder state.
 * @param st the state, or null (ignored).
 */
SONA_API void sona_destroy_celp_decoder_state(CelpDecoderState *st);
/** @} */

/**
 * @name OpenLPC
 * 320 or 250 samples per 7-byte frame: 1400 and 1792 bit/s.
 * @{
 */

/**
 * @brief Allocates an OpenLPC encoder state; init_openlpc_encoder_state()
 * must follow before the first frame.
 * @return the state, owned by the caller (release it with
 *         destroy_openlpc_encoder_state()), or null when memory runs out.
 */
SONA_API OpenlpcEncoderState *sona_create_openlpc_encoder_state(void);

/**
 * @brief Sets an OpenLPC encoder state to the start of a stream.
 * @param st the state.
 * @param frame_len samples per frame, 2 to 667 (the packet layer uses 320 and
 *        250); any other value gives 320.
 */
SONA_API void sona_init_openlpc_encoder_state(OpenlpcEncoderState *st, int32_t frame_len);

/**
 * @brief Encodes one frame.
 * @param samples one frame of samples (the state's frame length); only read.
 * @param frame where the 7 bytes go.
 * @param st the state.
 * @return 7.
 */
SONA_API int32_t sona_openlpc_encode(const int16_t *samples, uint8_t *frame,
                                     OpenlpcEncoderState *st);

/**
 * @brief Releases an OpenLPC encoder state.
 * @param st the state, or null (ignored).
 */
SONA_API void sona_destroy_openlpc_encoder_state(OpenlpcEncoderState *st);

/**
 * @brief Allocates an OpenLPC decoder state; init_openlpc_decoder_state()
 * must follow before the first frame.
 * @return the state, owned by the caller (release it with
 *         destroy_openlpc_decoder_state()), or null when memory runs out.
 */
SONA_API OpenlpcDecoderState *sona_create_openlpc_decoder_state(void);

/**
 * @brief Sets an OpenLPC decoder state to the start of a stream.
 * @param st the state.
 * @param frame_len samples per frame, as for init_openlpc_encoder_state().
 */
SONA_API void sona_init_openlpc_decoder_state(OpenlpcDecoderState *st, int32_t frame_len);

/**
 * @brief Decodes one frame. The excitation noise comes from the state's own
 * generator.
 * @param frame 7 bytes; only read.
 * @param samples where one frame of samples (the state's frame length) goes.
 * @param st the state.
 * @return the frame length in samples.
 */
SONA_API int32_t sona_openlpc_decode(const uint8_t *frame, int16_t *samples,
                                     OpenlpcDecoderState *st);

/**
 * @brief Releases an OpenLPC decoder state.
 * @param st the state, or null (ignored).
 */
SONA_API void sona_destroy_openlpc_decoder_state(OpenlpcDecoderState *st);
/** @} */

/**
 * @name LPC 4800 bit/s
 * 160 samples per 12-byte frame.
 * @{
 */

/**
 * @brief Allocates an LPC encoder state; init_lpc_encoder_state() must follow
 * before the first frame.
 * @return the state, owned by the caller (release it with
 *         destroy_lpc_encoder_state()), or null when memory runs out.
 */
SONA_API LpcEncoderState *sona_create_lpc_encoder_state(void);

/**
 * @brief Sets an LPC encoder state to the start of a stream.
 * @param st the state.
 */
SONA_API void sona_init_lpc_encoder_state(LpcEncoderState *st);

/**
 * @brief Encodes one frame.
 * @param samples 160 samples; only read.
 * @param frame where the 12 bytes go.
 * @param st the state.
 * @return 12.
 */
SONA_API int32_t sona_lpc_encode(const int16_t *samples, uint8_t *frame, LpcEncoderState *st);

/**
 * @brief Releases an LPC encoder state.
 * @param st the state, or null (ignored).
 */
SONA_API void sona_destroy_lpc_encoder_state(LpcEncoderState *st);

/**
 * @brief Allocates an LPC decoder state; init_lpc_decoder_state() must follow
 * before the first frame.
 * @return the state, owned by the caller (release it with
 *         destroy_lpc_decoder_state()), or null when memory runs out.
 */
SONA_API LpcDecoderState *sona_create_lpc_decoder_state(void);

/**
 * @brief Sets an LPC decoder state to the start of a stream.
 * @param st the state.
 */
SONA_API void sona_init_lpc_decoder_state(LpcDecoderState *st);

/**
 * @brief Decodes one frame.
 * @param frame 12 bytes; only read.
 * @param samples where the 160 samples go.
 * @param st the state.
 * @return 160.
 */
SONA_API int32_t sona_lpc_decode(const uint8_t *frame, int16_t *samples, LpcDecoderState *st);

/**
 * @brief Releases an LPC decoder state.
 * @param st the state, or null (ignored).
 */
SONA_API void sona_destroy_lpc_decoder_state(LpcDecoderState *st);
/** @} */

#ifdef __cplusplus
}
#endif

/**
 * @name Short names
 * The names callers use, each the prefixed function of the same name;
 * left out when `SONA_NO_SHORT_NAMES` is defined.
 * @{
 */
#ifndef SONA_NO_SHORT_NAMES
/** @brief sona_ulawEncode() */
#define ulawEncode sona_ulawEncode
/** @brief sona_ulawDecode() */
#define ulawDecode sona_ulawDecode
/** @brief sona_adpcm_coder() */
#define adpcm_coder sona_adpcm_coder
/** @brief sona_adpcm_decoder() */
#define adpcm_decoder sona_adpcm_decoder
/** @brief sona_gsm_create() */
#define gsm_create sona_gsm_create
/** @brief sona_gsm_destroy() */
#define gsm_destroy sona_gsm_destroy
/** @brief sona_gsm_option() */
#define gsm_option sona_gsm_option
/** @brief sona_gsm_encode() */
#define gsm_encode sona_gsm_encode
/** @brief sona_gsm_decode() */
#define gsm_decode sona_gsm_decode
/** @brief sona_create_lpc10_encoder_state() */
#define create_lpc10_encoder_state sona_create_lpc10_encoder_state
/** @brief sona_init_lpc10_encoder_state() */
#define init_lpc10_encoder_state sona_init_lpc10_encoder_state
/** @brief sona_lpc10_encode() */
#define lpc10_encode sona_lpc10_encode
/** @brief sona_vbr_lpc10_encode() */
#define vbr_lpc10_encode sona_vbr_lpc10_encode
/** @brief sona_lpc10_encode_int() */
#define lpc10_encode_int sona_lpc10_encode_int
/** @brief sona_destroy_lpc10_encoder_state() */
#define destroy_lpc10_encoder_state sona_destroy_lpc10_encoder_state
/** @brief sona_create_lpc10_decoder_state() */
#define create_lpc10_decoder_state sona_create_lpc10_decoder_state
/** @brief sona_init_lpc10_decoder_state() */
#define init_lpc10_decoder_state sona_init_lpc10_decoder_state
/** @brief sona_lpc10_decode() */
#define lpc10_decode sona_lpc10_decode
/** @brief sona_vbr_lpc10_decode() */
#define vbr_lpc10_decode sona_vbr_lpc10_decode
/** @brief sona_destroy_lpc10_decoder_state() */
#define destroy_lpc10_decoder_state sona_destroy_lpc10_decoder_state
/** @brief sona_create_celp_encoder_state() */
#define create_celp_encoder_state sona_create_celp_encoder_state
/** @brief sona_init_celp_encoder_state() */
#define init_celp_encoder_state sona_init_celp_encoder_state
/** @brief sona_celp_set_encoder_option() */
#define celp_set_encoder_option sona_celp_set_encoder_option
/** @brief sona_celp_encode() */
#define celp_encode sona_celp_encode
/** @brief sona_destroy_celp_encoder_state() */
#define destroy_celp_encoder_state sona_destroy_celp_encoder_state
/** @brief sona_create_celp_decoder_state() */
#define create_celp_decoder_state sona_create_celp_decoder_state
/** @brief sona_init_celp_decoder_state() */
#define init_celp_decoder_state sona_init_celp_decoder_state
/** @brief sona_celp_decode() */
#define celp_decode sona_celp_decode
/** @brief sona_destroy_celp_decoder_state() */
#define destroy_celp_decoder_state sona_destroy_celp_decoder_state
/** @brief sona_create_openlpc_encoder_state() */
#define create_openlpc_encoder_state sona_create_openlpc_encoder_state
/** @brief sona_init_openlpc_encoder_state() */
#define init_openlpc_encoder_state sona_init_openlpc_encoder_state
/** @brief sona_openlpc_encode() */
#define openlpc_encode sona_openlpc_encode
/** @brief sona_destroy_openlpc_encoder_state() */
#define destroy_openlpc_encoder_state sona_destroy_openlpc_encoder_state
/** @brief sona_create_openlpc_decoder_state() */
#define create_openlpc_decoder_state sona_create_openlpc_decoder_state
/** @brief sona_init_openlpc_decoder_state() */
#define init_openlpc_decoder_state sona_init_openlpc_decoder_state
/** @brief sona_openlpc_decode() */
#define openlpc_decode sona_openlpc_decode
/** @brief sona_destroy_openlpc_decoder_state() */
#define destroy_openlpc_decoder_state sona_destroy_openlpc_decoder_state
/** @brief sona_create_lpc_encoder_state() */
#define create_lpc_encoder_state sona_create_lpc_encoder_state
/** @brief sona_init_lpc_encoder_state() */
#define init_lpc_encoder_state sona_init_lpc_encoder_state
/** @brief sona_lpc_encode() */
#define lpc_encode sona_lpc_encode
/** @brief sona_destroy_lpc_encoder_state() */
#define destroy_lpc_encoder_state sona_destroy_lpc_encoder_state
/** @brief sona_create_lpc_decoder_state() */
#define create_lpc_decoder_state sona_create_lpc_decoder_state
/** @brief sona_init_lpc_decoder_state() */
#define init_lpc_decoder_state sona_init_lpc_decoder_state
/** @brief sona_lpc_decode() */
#define lpc_decode sona_lpc_decode
/** @brief sona_destroy_lpc_decoder_state() */
#define destroy_lpc_decoder_state sona_destroy_lpc_decoder_state
#endif
/** @} */

#endif
