/* Sona: packet coding of 8000 samples/s 16-bit mono speech. */
#ifndef SONA_H
#define SONA_H

#include <stdint.h>

/* Marks the functions and data the shared library exports; everything else
 * in it is hidden. */
#if defined(__GNUC__)
#define SONA_API __attribute__((visibility("default")))
#else
#define SONA_API
#endif

/** @brief Major version: changes when the interface breaks (the shared library's SONAME). */
#define SONA_VERSION_MAJOR 0
/** @brief Minor version: changes when the interface grows. */
#define SONA_VERSION_MINOR 1
/** @brief Patch version: changes with fixes that leave the interface alone. */
#define SONA_VERSION_PATCH 0
/** @brief The version as text, "MAJOR.MINOR.PATCH". */
#define SONA_VERSION_STRING "0.1.0"

#ifdef __cplusplus
extern "C" {
#endif

/* Codec ids: the low six bits of a packet's first byte. */
#define SONA_CODEC_LPC10 1
#define SONA_CODEC_LPC 2
#define SONA_CODEC_GSM 3
#define SONA_CODEC_ADPCM 4
#define SONA_CODEC_ULAW 5
#define SONA_CODEC_OPENLPC_1400 6
#define SONA_CODEC_OPENLPC_1800 7
#define SONA_CODEC_CELP_4500 8
#define SONA_CODEC_CELP_3000 9
#define SONA_CODEC_CELP_2300 10
#define SONA_CODEC_VBR_LPC10 11
#define SONA_CODEC_SILENCE 31

/* First-byte flags. */
#define SONA_PACKET_SIGNED 0x80
#define SONA_PACKET_SEQUENCE 0x40
#define SONA_PACKET_CODEC_MASK 0x3F

/**
 * @name Largest packets
 * The largest packet, in bytes, that sonaPacketEncode() writes for a block
 * of at most #SONA_MAX_BLOCK_SAMPLES samples, with a sequence number and a
 * key of either kind: a buffer of this size never makes it return 0 for
 * want of room. Each is the 3-byte header, the largest payload and the
 * #SONA_SECURE_OVERHEAD bytes of a secure key; a classic key adds only 4.
 * For the variable-rate LPC-10 codec the payload counts the room
 * sonaPacketEncode() asks for (7 bytes for every frame), which its packets
 * may not fill. A decoder needs room for #SONA_MAX_BLOCK_SAMPLES samples
 * for any packet made from such blocks.
 * @{
 */
/** @brief The block length the sizes assume: 60 ms, the longest frame of any codec. */
#define SONA_MAX_BLOCK_SAMPLES 480
/** @brief LPC-10: 2 frames of 7 bytes. */
#define SONA_MAX_PACKET_BYTES_LPC10 33
/** @brief LPC: 3 frames of 12 bytes. */
#define SONA_MAX_PACKET_BYTES_LPC 55
/** @brief GSM: 3 frames of 33 bytes. */
#define SONA_MAX_PACKET_BYTES_GSM 118
/** @brief IMA ADPCM: 3 state bytes and 240 code bytes. */
#define SONA_MAX_PACKET_BYTES_ADPCM 262
/** @brief Mu-law: 480 bytes. */
#define SONA_MAX_PACKET_BYTES_ULAW 499
/** @brief OpenLPC 1400: 1 frame of 7 bytes. */
#define SONA_MAX_PACKET_BYTES_OPENLPC_1400 26
/** @brief OpenLPC 1800: 1 frame of 7 bytes. */
#define SONA_MAX_PACKET_BYTES_OPENLPC_1800 26
/** @brief CELP 4500: 2 frames of 17 bytes. */
#define SONA_MAX_PACKET_BYTES_CELP_4500 53
/** @brief CELP 3000: 1 frame of 17 bytes. */
#define SONA_MAX_PACKET_BYTES_CELP_3000 36
/** @brief CELP 2300: 1 frame of 17 bytes. */
#define SONA_MAX_PACKET_BYTES_CELP_2300 36
/** @brief Variable-rate LPC-10: room for 2 frames of up to 7 bytes. */
#define SONA_MAX_PACKET_BYTES_VBR_LPC10 33
/** @brief A silence packet (voice activation). */
#define SONA_MAX_PACKET_BYTES_SILENCE 21
/** @brief The largest of them all: room for a packet of any codec. */
#define SONA_MAX_PACKET_BYTES SONA_MAX_PACKET_BYTES_ULAW
/** @} */

/* Hint ids for sonaHint. */
#define SONA_HINT_QUALITY_HIGH 1
#define SONA_HINT_QUALITY_MEDIUM 2
#define SONA_HINT_QUALITY_LOW 3
#define SONA_HINT_CELP_SEARCH 4
#define SONA_HINT_SEQUENCE 5
#define SONA_HINT_VOX 6
#define SONA_HINT_VOX_LEVEL 7
#define SONA_HINT_VOX_HANGOVER 8
#define SONA_HINT_SILENCE 9
#define SONA_HINT_NOISE_LEVEL 10

/* Process-wide settings, read by every encoder and decoder at each call. */
typedef struct SonaSettings {
    int32_t gsm_ltp_cut;
    int32_t celp_search_size;
    int32_t celp_fast;
    int32_t use_sequence;
    int32_t vox;
    int32_t vox_threshold;
    int32_t vox_hangover;
    int32_t silence;
    int32_t noise_level;
} SonaSettings;

SONA_API extern SonaSettings sona_state;
SONA_API void sonaHint(int32_t hint, int32_t value);

typedef struct SonaEncState SonaEncState;
typedef struct SonaDecState SonaDecState;

/**
 * @brief Changes a setting of one encoder state only.
 *
 * Takes the hint ids and values of sonaHint(), with the same clamping and
 * level conversions. An encoder follows sona_state until its first own
 * hint; that hint gives it a private copy of the settings, taken from
 * sona_state at that moment with the hint applied, and from then on the
 * encoder reads only its copy (sequence numbers, voice activation, silence
 * packets, GSM and CELP search effort). Such an encoder touches no
 * process-wide mutable data while it encodes, so encoders with settings of
 * their own need no lock between them or against sonaHint(). The codec
 * modules' own noise sources (LPC 4800 and LPC-10 per thread; OpenLPC the C
 * library's rand()) are still shared as before. The first hint of a state
 * allocates nothing either.
 *
 * @param enc the encoder; null is ignored.
 * @param hint one of the SONA_HINT_ ids; unknown ids still give the state its copy.
 * @param value the hint's value; the quality hints ignore it.
 * Thread rules: like every call on @p enc, from one thread at a time.
 */
SONA_API void sonaEncStateHint(SonaEncState *enc, int32_t hint, int32_t value);

/**
 * @brief Changes a setting of one decoder state only.
 *
 * As sonaEncStateHint() for a decoder: from its first own hint on, the
 * decoder reads its private copy of the settings (silence packets with
 * comfort noise, the noise level) and fills silence with a comfort-noise
 * generator of its own, seeded as the process-wide one is, so a fresh such
 * decoder gives the noise sequence of a fresh process.
 *
 * @param dec the decoder; null is ignored.
 * @param hint one of the SONA_HINT_ ids.
 * @param value the hint's value; the quality hints ignore it.
 * Thread rules: like every call on @p dec, from one thread at a time.
 */
SONA_API void sonaDecStateHint(SonaDecState *dec, int32_t hint, int32_t value);
typedef struct SonaKey SonaKey;
typedef struct SonaVox SonaVox;
typedef struct SonaAgc SonaAgc;
typedef struct SonaRate SonaRate;

/**
 * @brief The version of the library in use, which may differ from the
 * #SONA_VERSION_STRING of the header a host was built with.
 * @return "MAJOR.MINOR.PATCH", a constant string owned by the library.
 * Thread-safe.
 */
SONA_API const char *sonaVersion(void);

/* Packet encoding. */
SONA_API SonaEncState *sonaNewEncState(void);
SONA_API int32_t sonaEncStateSetCodec(SonaEncState *enc, int32_t codec);
SONA_API int32_t sonaPacketEncode(uint8_t *packet, int32_t sample_count, const int16_t *samples,
                                  int32_t capacity, const SonaKey *key, SonaEncState *enc);
SONA_API void sonaDeleteEncState(SonaEncState *enc);

/* Packet decoding. */
SONA_API SonaDecState *sonaNewDecState(void);
SONA_API int32_t sonaPacketDecode(uint8_t *packet, int32_t length, int16_t *samples,
                                  int32_t capacity, const SonaKey *key, SonaDecState *dec);
SONA_API int32_t sonaDecStateGetCodec(const SonaDecState *dec);
SONA_API int32_t sonaSetDecoderCodec(int32_t codec, SonaDecState *dec);
SONA_API void sonaResetDecoderCodec(SonaDecState *dec);
SONA_API void sonaDeleteDecState(SonaDecState *dec);
SONA_API int32_t sonaPacketIsVoice(const uint8_t *packet, int32_t length);

/** What a codec of this build is, as sonaCodecInfo reports it. */
typedef struct SonaCodecInfo {
    const char *name; /**< short lower-case name, such as "gsm" or "celp-4500"; static storage */
    int32_t samples_per_frame; /**< samples per frame; 0 for codecs that take blocks of any count */
    int32_t bytes_per_frame;   /**< payload bytes per frame, the largest frame for variable-rate
                                    codecs; 0 for codecs without frames */
    int32_t bit_rate;          /**< payload bits per second, without packet overhead (for
                                    variable-rate codecs, at the largest frames) */
    int32_t delay_samples;     /**< algorithmic delay in samples from an input sample to its
                                    decoded output, as measured on speech */
    int32_t variable_frames;   /**< 1 when frames vary in length and tell their own, else 0 */
} SonaCodecInfo;

/**
 * Describes a codec of this build.
 * @param codec a codec id (SONA_CODEC_*).
 * @param info filled in when the result is 1; left alone otherwise (may be null
 *        to ask only whether the build carries the codec).
 * @return 1 when this build of the library codes with `codec`, 0 for ids that are
 *         no codec (including SONA_CODEC_SILENCE) or whose module was left out.
 * Reads only constant tables: safe from any thread.
 */
SONA_API int32_t sonaCodecInfo(int32_t codec, SonaCodecInfo *info);

/* Voice activation. */
SONA_API SonaVox *sonaNewVOX(int32_t hangover, int32_t level);
SONA_API int32_t sonaVOX(SonaVox *vox, const int16_t *samples, int32_t count);
SONA_API void sonaDeleteVOX(SonaVox *vox);

/* Automatic gain control. */
SONA_API SonaAgc *sonaNewAGC(float level);
SONA_API void sonaAGC(SonaAgc *agc, int16_t *samples, int32_t count);
SONA_API void sonaDeleteAGC(SonaAgc *agc);

/* Mixing and sample-rate conversion. */
SONA_API void sonaMix(int16_t *out, const int16_t *const *inputs, int32_t input_count,
                      int32_t sample_count);
SONA_API SonaRate *sonaNewRate(int32_t in_rate, int32_t out_rate);
SONA_API void sonaRateFlow(SonaRate *rate, const int16_t *in, int16_t *out, int32_t *in_count,
                           int32_t *out_count);
SONA_API void sonaDeleteRate(SonaRate *rate);

/* Salts, keys, encryption and signatures. */
SONA_API uint8_t *sonacryptNewSalt(void);
SONA_API void sonacryptDeleteSalt(uint8_t *salt);
SONA_API SonaKey *sonacryptNewKey(const char *passphrase, const uint8_t *salt);

/** Bytes of a tag made by sonacryptTagBytes. */
#define SONA_TAG_BYTES 16

/** Bytes a secure key adds to a packet beyond an unkeyed packet with a
 *  sequence number: an 8-byte nonce field and an 8-byte tag. */
#define SONA_SECURE_OVERHEAD 16

/**
 * Derives a secure key from a pass phrase and a salt with scrypt
 * (N = 2^15, r = 8, p = 1: about 32 MiB of memory and a few tens of
 * milliseconds). Packets made with a secure key are encrypted and
 * authenticated with ChaCha20-Poly1305 and accepted at most once by each
 * decoder state; docs/security.md describes the mode.
 *
 * Use a fresh salt (sonacryptNewSalt) for every call or stream, so that
 * packets of one call cannot be replayed into another.
 *
 * @param passphrase zero-terminated pass phrase; null or empty is refused.
 * @param salt 16 bytes; null is refused.
 * @return a new key owned by the caller (release it with
 *         sonacryptDeleteKey), or null for a refused argument or when
 *         memory runs out. Nothing in the key is written after it is
 *         made: one key may serve many encoder and decoder states in many
 *         threads at once.
 */
SONA_API SonaKey *sonacryptNewSecureKey(const char *passphrase, const uint8_t *salt);

/**
 * Makes a secure key from 32 key bytes the host agreed with its peer by
 * its own means (a key exchange). Fresh bytes for every call keep the
 * packets of one call out of another.
 *
 * @param bytes 32 uniformly random key bytes; null is refused.
 * @return a new key owned by the caller, or null for null bytes or when
 *         memory runs out; thread rules as for sonacryptNewSecureKey.
 */
SONA_API SonaKey *sonacryptNewSecureKeyFromBytes(const uint8_t bytes[32]);

/** Releases a key of either kind and wipes it; null is ignored. */
SONA_API void sonacryptDeleteKey(SonaKey *key);

/**
 * A keyed tag over bytes that are no packet (a file header, a record of
 * totals), for hosts that must detect changes to them: HMAC-SHA-256 under
 * a subkey of a secure key (or the signature key of a classic key),
 * truncated to SONA_TAG_BYTES. Allocates; not meant for every packet.
 *
 * @param bytes the bytes to tag; may be null when count is 0.
 * @param count number of bytes, 0 or more.
 * @param key a key of either kind; only read.
 * @param tag receives SONA_TAG_BYTES bytes.
 * @return 1, or 0 (tag unchanged) for a bad argument or an OpenSSL failure.
 */
SONA_API int32_t sonacryptTagBytes(const uint8_t *bytes, int32_t count, const SonaKey *key,
                                   uint8_t tag[SONA_TAG_BYTES]);

/**
 * Checks a tag made by sonacryptTagBytes, in constant time.
 *
 * @return 1 when `tag` is the tag of the bytes under `key`, else 0.
 */
SONA_API int32_t sonacryptCheckTag(const uint8_t *bytes, int32_t count, const SonaKey *key,
                                   const uint8_t tag[SONA_TAG_BYTES]);

/* The classic operations below refuse a secure key: encryption and
 * decryption write zeros to `out`, signing writes a zero signature and
 * authentication returns 0. */
SONA_API void sonacryptEncryptPacket(const uint8_t *in, uint8_t *out, int32_t count,
                                     const SonaKey *key);
SONA_API void sonacryptDecryptPacket(const uint8_t *in, uint8_t *out, int32_t count,
                                     const SonaKey *key);
SONA_API void sonacryptEncryptStream(const uint8_t *in, uint8_t *out, int32_t count, SonaKey *key);
SONA_API void sonacryptDecryptStream(const uint8_t *in, uint8_t *out, int32_t count, SonaKey *key);
SONA_API void sonacryptSignPacket(uint8_t *packet, int32_t count, const SonaKey *key);
SONA_API int32_t sonacryptAuthenticatePacket(const uint8_t *packet, int32_t count,
                                             const SonaKey *key);

#ifdef __cplusplus
}
#endif

#endif
