/**
 * @file sona.h
 * @brief Sona's C interface: packet coding of 16-bit mono speech (8000
 * samples/s, and 16000 or 48000 for the wideband codecs), voice activation,
 * packet security and audio utilities.
 *
 * A sample is a 16-bit signed PCM value, mono, 8000 per second unless a
 * codec's rate says otherwise (sonaCodecInfo()). Counts and
 * capacities are signed 32-bit numbers of samples or bytes, as each
 * function says; no call writes past a capacity it is given.
 *
 * Ownership: every record a `New` call makes belongs to the caller, who
 * releases it with the matching `Delete` call; the delete calls accept
 * null. Failure is reported by results only (null, 0 or -1); nothing is
 * logged and nothing aborts.
 *
 * Threads: the library starts none and takes a lock only in the hint calls
 * (so that a state's first hint of its own copies a whole record). An
 * encoder or decoder state, detector, gain control, rate converter, or a key
 * used by the stream cipher belongs to one thread at a time; different records may
 * be used on different threads at once. The settings record #sona_state is
 * shared by every state of the process: changing it (directly or with
 * sonaHint()) while another thread encodes or decodes needs the host's own
 * lock, unless the state has settings of its own (sonaEncStateHint(),
 * sonaDecStateHint()). Noise (comfort noise, and the LPC, LPC-10 and
 * OpenLPC decoders') comes from generators of each decoder's own.
 */
#ifndef SONA_H
#define SONA_H

#include <stdint.h>

#if defined(__GNUC__)
/** @brief Marks the functions and data the shared library exports; everything
 *  else in it is hidden. */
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

/**
 * @name Codec ids
 * The low six bits of a packet's first byte, and what sonaEncStateSetCodec()
 * takes. Ids 0, 12 to 19, 28 to 30 and 32 to 63 are no codec (and 20 to 27
 * in builds without their libraries): an encoder set to one
 * makes no packets, and a decoder given one yields no samples. The codecs
 * code 8000 samples/s but for the wideband and fullband ones (25 to 27),
 * whose blocks and decoded samples are at their own rate (sonaCodecInfo(),
 * sonaDecStateSampleRate()).
 * @{
 */
/** @brief LPC-10: 180 samples per 7-byte frame, 2489 bit/s. */
#define SONA_CODEC_LPC10 1
/** @brief LPC: 160 samples per 12-byte frame, 4800 bit/s. */
#define SONA_CODEC_LPC 2
/** @brief GSM 06.10 full rate: 160 samples per 33-byte frame, 13200 bit/s. */
#define SONA_CODEC_GSM 3
/** @brief IMA ADPCM: blocks of any length, 4 bits per sample plus a 3-byte header per packet. */
#define SONA_CODEC_ADPCM 4
/** @brief Mu-law: blocks of any length, one byte per sample, 64000 bit/s. */
#define SONA_CODEC_ULAW 5
/** @brief OpenLPC: 320 samples per 7-byte frame, 1400 bit/s. */
#define SONA_CODEC_OPENLPC_1400 6
/** @brief OpenLPC: 250 samples per 7-byte frame, 1792 bit/s. */
#define SONA_CODEC_OPENLPC_1800 7
/** @brief CELP: 240 samples per 17-byte frame, 4533 bit/s. */
#define SONA_CODEC_CELP_4500 8
/** @brief CELP: 360 samples per 17-byte frame, 3022 bit/s. */
#define SONA_CODEC_CELP_3000 9
/** @brief CELP: 480 samples per 17-byte frame, 2267 bit/s. */
#define SONA_CODEC_CELP_2300 10
/** @brief Variable-rate LPC-10: 180 samples per frame of 1, 4 or 7 bytes. */
#define SONA_CODEC_VBR_LPC10 11
/**
 * @brief Opus, narrowband at 8000 samples/s (in builds with libopus): blocks
 * of 160 to 960 samples in steps of 160, the payload one Opus packet.
 */
#define SONA_CODEC_OPUS 20
/** @brief Codec 2 at 3200 bit/s (in builds with libcodec2): 160 samples per 8-byte frame. */
#define SONA_CODEC_CODEC2_3200 21
/** @brief Codec 2 at 2400 bit/s: 160 samples per 6-byte frame. */
#define SONA_CODEC_CODEC2_2400 22
/** @brief Codec 2 at 1200 bit/s: 320 samples per 6-byte frame. */
#define SONA_CODEC_CODEC2_1200 23
/** @brief Codec 2 mode 700C: 320 samples per 4-byte frame (28 bits used), 800 bit/s. */
#define SONA_CODEC_CODEC2_700C 24
/**
 * @brief Opus, wideband at 16000 samples/s (in builds with libopus): blocks
 * of 320 to 1920 samples in steps of 320, the payload one Opus packet.
 */
#define SONA_CODEC_OPUS_WB 25
/**
 * @brief Opus, fullband at 48000 samples/s (in builds with libopus): blocks
 * of 960 to 5760 samples in steps of 960, the payload one Opus packet.
 */
#define SONA_CODEC_OPUS_FB 26
/**
 * @brief G.722 at 64000 bit/s and 16000 samples/s (in builds with spandsp):
 * blocks of any even count, one byte per two samples as RFC 3551 carries them.
 */
#define SONA_CODEC_G722 27
/** @brief A silence packet: the count of silent samples it stands for (voice activation). */
#define SONA_CODEC_SILENCE 31
/** @} */

/**
 * @name First-byte flags
 * @{
 */
/** @brief Set when the packet was made with a key: it ends in a signature
 *  and its payload is encrypted. */
#define SONA_PACKET_SIGNED 0x80
/** @brief Set when a 16-bit sequence number follows the first byte. */
#define SONA_PACKET_SEQUENCE 0x40
/** @brief The bits of the first byte that hold the codec id. */
#define SONA_PACKET_CODEC_MASK 0x3F
/** @} */

/**
 * @name Largest packets
 * The largest packet, in bytes, that sonaPacketEncode() writes for a block
 * of at most #SONA_MAX_BLOCK_SAMPLES samples, with a sequence number and a
 * key of either kind: a buffer of this size never makes it return 0 for
 * want of room. Each is the 3-byte header, the largest payload and the
 * #SONA_SECURE_OVERHEAD bytes of a secure key; a classic key adds only 4.
 * For the variable-rate codecs the payload counts the room
 * sonaPacketEncode() asks for (7 bytes for every LPC-10 frame, 150 for every
 * 20 ms of Opus), which their packets may not fill. A decoder needs room for
 * #SONA_MAX_BLOCK_SAMPLES samples for any packet made from such blocks.
 * @{
 */
/** @brief The block length the sizes assume: 60 ms, the longest frame of the frame codecs. */
#define SONA_MAX_BLOCK_SAMPLES 480
/** @brief The same 60 ms at 48000 samples/s: the wideband and fullband
 *  codecs' sizes assume blocks of at most 60 ms at their rate, and a decoder
 *  needs room for this many samples for any packet made from such blocks. */
#define SONA_MAX_WIDE_BLOCK_SAMPLES 2880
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
/** @brief Opus: room for 60 ms at up to 60 kbit/s, 450 bytes. */
#define SONA_MAX_PACKET_BYTES_OPUS 469
/** @brief Codec 2 at 3200 bit/s: 3 frames of 8 bytes. */
#define SONA_MAX_PACKET_BYTES_CODEC2_3200 43
/** @brief Codec 2 at 2400 bit/s: 3 frames of 6 bytes. */
#define SONA_MAX_PACKET_BYTES_CODEC2_2400 37
/** @brief Codec 2 at 1200 bit/s: 1 frame of 6 bytes. */
#define SONA_MAX_PACKET_BYTES_CODEC2_1200 25
/** @brief Codec 2 mode 700C: 1 frame of 4 bytes. */
#define SONA_MAX_PACKET_BYTES_CODEC2_700C 23
/** @brief Opus wideband: room for 60 ms at up to 60 kbit/s, 450 bytes. */
#define SONA_MAX_PACKET_BYTES_OPUS_WB 469
/** @brief Opus fullband: room for 60 ms at up to 60 kbit/s, 450 bytes. */
#define SONA_MAX_PACKET_BYTES_OPUS_FB 469
/** @brief G.722: 60 ms, 480 bytes. */
#define SONA_MAX_PACKET_BYTES_G722 499
/** @brief A silence packet (voice activation). */
#define SONA_MAX_PACKET_BYTES_SILENCE 21
/** @brief The largest of them all: room for a packet of any codec. */
#define SONA_MAX_PACKET_BYTES SONA_MAX_PACKET_BYTES_ULAW
/** @} */

/**
 * @name Limits
 * Numbers a host must respect or may rely on.
 * @{
 */
/** @brief Bytes of a salt (sonacryptNewSalt()). */
#define SONA_SALT_BYTES 16
/** @brief Sequence numbers up to this far ahead of the last one accepted
 *  (across the 16-bit wrap) count as in order; a packet further behind
 *  than this restarts the sequence rule. */
#define SONA_SEQUENCE_WINDOW 3000
/** @brief Packets of one sender under a secure key that may arrive out of
 *  order and still be accepted, each once: the replay window. */
#define SONA_REPLAY_WINDOW 64
/** @brief Senders under a secure key that one decoder follows. */
#define SONA_MAX_SECURE_SENDERS 8
/** @brief The longest packet a playout buffer takes, in samples at 8000
 *  samples/s (120 ms; at a faster codec's rate, 120 ms of its samples). */
#define SONA_MAX_PLAYOUT_PACKET_SAMPLES 960
/** @brief The most audio a playout buffer holds, in milliseconds. */
#define SONA_MAX_PLAYOUT_MS 1000
/** @brief The most samples one sonaPlayoutGet() writes, at the buffer's rate. */
#define SONA_MAX_PLAYOUT_GET 32000
/** @} */

/**
 * @name Hint ids
 * What sonaHint() changes in #sona_state.
 * @{
 */
/** @brief Best quality: CELP searches 256 entries, full GSM and CELP searches; value ignored. */
#define SONA_HINT_QUALITY_HIGH 1
/** @brief CELP searches 128 entries, fast GSM and CELP searches; value ignored. */
#define SONA_HINT_QUALITY_MEDIUM 2
/** @brief Least work: CELP searches 32 entries, fast GSM and CELP searches; value ignored. */
#define SONA_HINT_QUALITY_LOW 3
/** @brief CELP codebook entries to search: the value, clamped to 32 to 256. */
#define SONA_HINT_CELP_SEARCH 4
/** @brief Sequence numbers in packets: the value, nonzero for on. */
#define SONA_HINT_SEQUENCE 5
/** @brief Voice activation in the encoders: the value, nonzero for on. */
#define SONA_HINT_VOX 6
/** @brief Voice activation sensitivity: a level from 0 (nothing passes) to 1000 (everything). */
#define SONA_HINT_VOX_LEVEL 7
/** @brief Voice activation hangover: the value, in samples. */
#define SONA_HINT_VOX_HANGOVER 8
/** @brief Silence packets and comfort noise: the value, nonzero for on. */
#define SONA_HINT_SILENCE 9
/** @brief Comfort-noise level, from 0 (amplitude 181) to 1000 (32767); 100 gives 304. */
#define SONA_HINT_NOISE_LEVEL 10
/** @brief Opus bit rate in bit/s, 6000 to 40000 (default 12000); the
 *  quality hints set 20000, 12000 and 8000. */
#define SONA_HINT_OPUS_BITRATE 11
/** @brief Opus expected packet loss in percent, 0 to 30 (default 0); above 0
 *  the encoder adds in-band redundancy for that loss where the bit rate
 *  leaves room for it: libopus's narrowband coder adds none below about
 *  18000 bit/s (16000 at 30 % loss), so at the default 12000 this hint
 *  changes nothing. */
#define SONA_HINT_OPUS_EXPECTED_LOSS 12
/** @brief Opus encoder complexity, 0 to 10 (default 10). */
#define SONA_HINT_OPUS_COMPLEXITY 13
/** @} */

/**
 * @name Reasons
 * Why a call that takes a decoder, or a playout buffer's put, refused or
 * produced nothing: sonaDecStateLastError(), sonaPlayoutLastError() and the
 * refusal counters of SonaPlayoutStats. Results stay as the calls document
 * them; the reason tells what a 0 meant.
 * @{
 */
/** @brief Nothing went wrong. */
#define SONA_ERROR_NONE 0
/** @brief A null pointer or a count out of range. */
#define SONA_ERROR_BAD_ARGUMENT 1
/** @brief Bytes that are no packet: too short, or a payload its codec cannot
 *  decode (a length the frames do not fill, a silence count below 1). */
#define SONA_ERROR_MALFORMED 2
/** @brief The packet names an id that is no codec; the decoder is left without one. */
#define SONA_ERROR_UNKNOWN_CODEC 3
/** @brief The packet names a codec this build of the library left out. */
#define SONA_ERROR_CODEC_NOT_BUILT 4
/** @brief The samples would not fit the caller's capacity. */
#define SONA_ERROR_NO_ROOM 5
/** @brief Forged or damaged, or made with another key or none: its
 *  signature or tag does not check. */
#define SONA_ERROR_FORGED 6
/** @brief A packet under a secure key that this decoder has already accepted. */
#define SONA_ERROR_REPLAYED 7
/** @brief Behind the last sequence number accepted, or older than its
 *  sender's replay window. */
#define SONA_ERROR_LATE 8
/** @brief So far behind the last sequence number that the stream counts as
 *  started again: the packet is dropped and the sequence rule starts afresh. */
#define SONA_ERROR_SEQUENCE_RESET 9
/** @brief A secure packet of one sender more than a decoder follows (8). */
#define SONA_ERROR_TOO_MANY_SENDERS 10
/** @brief Memory ran out making a codec state. */
#define SONA_ERROR_NO_MEMORY 11
/** @brief sonaPacketConceal() with nothing decoded to carry on from. */
#define SONA_ERROR_NOTHING_TO_CONCEAL 12
/** @brief Playout: a packet the buffer holds or has played already. */
#define SONA_ERROR_DUPLICATE 13
/** @brief Playout: too far ahead of the playout for the buffer's room. */
#define SONA_ERROR_TOO_EARLY 14
/** @brief Playout: longer than the buffer takes (#SONA_MAX_PLAYOUT_PACKET_SAMPLES samples). */
#define SONA_ERROR_TOO_LONG 15
/** @brief The number of reasons: codes run from 0 to SONA_ERROR_COUNT - 1. */
#define SONA_ERROR_COUNT 16
/** @} */

/**
 * @brief A reason's text: "none", "forged or wrong key" and so on.
 * @param code a SONA_ERROR_ code.
 * @return a constant string owned by the library; "unknown error" for any
 *         other code. Thread-safe.
 */
SONA_API const char *sonaErrorString(int32_t code);

/**
 * @brief Process-wide settings, read by every encoder and decoder at each
 * call: a change takes effect with the next packet.
 */
typedef struct SonaSettings {
    /** @brief Nonzero: the GSM encoder's reduced long-term-predictor search. Default 0. */
    int32_t gsm_ltp_cut;
    /** @brief CELP stochastic codebook entries searched, 0 to 256. Default 256. */
    int32_t celp_search_size;
    /** @brief Nonzero: the CELP encoder's fast searches. Default 0. */
    int32_t celp_fast;
    /** @brief Nonzero: every packet carries a sequence number. Default 1. */
    int32_t use_sequence;
    /** @brief Nonzero: the encoders run voice activation on every block. Default 0. */
    int32_t vox;
    /** @brief Mean absolute sample value at or above which a block is voice. Default 1448. */
    int32_t vox_threshold;
    /** @brief Samples that still count as voice after the last loud block. Default 4000. */
    int32_t vox_hangover;
    /** @brief Nonzero: silent blocks become silence packets, which decode to
     *  comfort noise instead of zeros. Default 0. */
    int32_t silence;
    /** @brief Comfort-noise amplitude, 0 to 32767. Default 304. */
    int32_t noise_level;
    /** @brief Opus bit rate in bit/s, 6000 to 40000. Default 12000. */
    int32_t opus_bit_rate;
    /** @brief Opus expected loss in percent, 0 to 30; above 0 turns on in-band redundancy. Default
     * 0. */
    int32_t opus_expected_loss;
    /** @brief Opus encoder complexity, 0 to 10. Default 10. */
    int32_t opus_complexity;
} SonaSettings;

/**
 * @brief The settings of the whole process, with the defaults above when the
 * library is loaded. A host may read and write it directly; writing it while
 * another thread encodes or decodes needs the host's own lock.
 */
SONA_API extern SonaSettings sona_state;

/**
 * @brief Changes #sona_state.
 * @param hint one of the SONA_HINT_ ids; any other id changes nothing.
 * @param value the hint's value, as each id says.
 * Not thread-safe against encoding and decoding in other threads by states
 * that follow #sona_state.
 */
SONA_API void sonaHint(int32_t hint, int32_t value);

/** @brief An encoder: codec state, packet counter and voice activation detector. */
typedef struct SonaEncState SonaEncState;
/** @brief A decoder: codec state and the last sequence number accepted. */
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
 * their own need no lock between them or against sonaHint(). The first hint
 * of a state allocates nothing either.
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
 * comfort noise, the noise level). Every decoder draws its comfort noise and
 * its codecs' noise from generators of its own, seeded alike in every new
 * decoder, so that what it decodes depends on its packets alone, on any
 * thread (Codec 2 aside, whose library draws from one generator for the
 * whole process).
 *
 * @param dec the decoder; null is ignored.
 * @param hint one of the SONA_HINT_ ids.
 * @param value the hint's value; the quality hints ignore it.
 * Thread rules: like every call on @p dec, from one thread at a time.
 */
SONA_API void sonaDecStateHint(SonaDecState *dec, int32_t hint, int32_t value);

/** @brief A key that encrypts and signs packets (classic or secure). */
typedef struct SonaKey SonaKey;
/** @brief A voice activation detector. */
typedef struct SonaVox SonaVox;
/** @brief An automatic gain control. */
typedef struct SonaAgc SonaAgc;
/** @brief A sample-rate converter. */
typedef struct SonaRate SonaRate;

/**
 * @brief The version of the library in use, which may differ from the
 * #SONA_VERSION_STRING of the header a host was built with.
 * @return "MAJOR.MINOR.PATCH", a constant string owned by the library.
 * Thread-safe.
 */
SONA_API const char *sonaVersion(void);

/**
 * @brief Makes an encoder without a codec; it makes no packets until
 * sonaEncStateSetCodec() selects one.
 * @return the encoder, owned by the caller (release it with
 *         sonaDeleteEncState()), or null when memory runs out.
 */
SONA_API SonaEncState *sonaNewEncState(void);

/**
 * @brief Selects the codec of the encoder's next packets, with a fresh codec
 * state; the packet counter and the voice activation detector stay.
 * @param enc the encoder.
 * @param codec a codec id (SONA_CODEC_); its low 8 bits count.
 * @return the samples per block to pass to sonaPacketEncode() (180 for
 *         LPC-10, for example); 0 when any count will do (mu-law, ADPCM) or
 *         the id is no codec; -1 when the codec state could not be made,
 *         which leaves the encoder without a codec.
 */
SONA_API int32_t sonaEncStateSetCodec(SonaEncState *enc, int32_t codec);

/**
 * @brief Encodes one block of samples into one packet.
 *
 * The codec codes the block frame by frame; samples beyond the last whole
 * frame are dropped, not kept for the next call. With voice activation on
 * (in the encoder's settings: #sona_state, or its own after
 * sonaEncStateHint()), a silent block makes no packet, or a silence packet
 * when silence packets are on. With a classic key the payload is encrypted
 * and the packet signed; with a secure key it is sealed (ChaCha20-Poly1305,
 * docs/security.md). Each packet made advances the encoder's counter.
 *
 * @param packet where the packet goes: @p capacity bytes.
 * @param sample_count samples in the block.
 * @param samples the block; only read.
 * @param capacity bytes available at @p packet; #SONA_MAX_PACKET_BYTES
 *        takes any block of up to #SONA_MAX_BLOCK_SAMPLES samples.
 * @param key null, or the key (either kind) that protects the packet; only read.
 * @param enc the encoder.
 * @return the packet's length in bytes; 0 when no packet was made: no codec,
 *         fewer samples than a frame, too little capacity (checked before
 *         anything is written), or a silent block. A result of 0 leaves the
 *         counter alone.
 */
SONA_API int32_t sonaPacketEncode(uint8_t *packet, int32_t sample_count, const int16_t *samples,
                                  int32_t capacity, const SonaKey *key, SonaEncState *enc);

/**
 * @brief Releases an encoder with its codec state and detector.
 * @param enc the encoder, or null (ignored).
 */
SONA_API void sonaDeleteEncState(SonaEncState *enc);

/**
 * @brief Makes a decoder without a codec; it follows the codec each packet names.
 * @return the decoder, owned by the caller (release it with
 *         sonaDeleteDecState()), or null when memory runs out.
 */
SONA_API SonaDecState *sonaNewDecState(void);

/**
 * @brief Decodes one packet into samples.
 *
 * With a key the packet is authenticated first (a classic key's signature,
 * or a secure key's tag and replay window), and a packet that fails is
 * dropped with nothing changed. A sequence number behind the last one
 * accepted drops the packet; a gap (lost packets) starts the codec state
 * afresh. A packet that names another codec switches the decoder to it. A
 * silence packet becomes zeros, or comfort noise when silence packets are on.
 *
 * @param packet the packet's bytes. Changed in place: with a key the payload
 *        of an accepted packet is decrypted, so the caller must not rely on
 *        the bytes afterwards. A refused packet is left as it came.
 * @param length bytes in @p packet.
 * @param samples where the samples go: @p capacity samples.
 * @param capacity samples available at @p samples; a packet whose samples
 *        would not all fit yields 0. #SONA_MAX_BLOCK_SAMPLES takes any
 *        packet made from blocks of up to that many samples.
 * @param key null, or the key (either kind) the packet must be protected
 *        with; only read.
 * @param dec the decoder.
 * @return the number of samples written; 0 for a packet that is forged,
 *         damaged, replayed, late, too short, of no codec or too long for
 *         @p capacity.
 */
SONA_API int32_t sonaPacketDecode(uint8_t *packet, int32_t length, int16_t *samples,
                                  int32_t capacity, const SonaKey *key, SonaDecState *dec);

/**
 * @brief The codec of the packets the decoder decodes.
 * @param dec the decoder; only read.
 * @return the current codec id, set by the last packet that named another
 *         codec or by sonaSetDecoderCodec(); 0 at first.
 */
SONA_API int32_t sonaDecStateGetCodec(const SonaDecState *dec);

/**
 * @brief The sample rate of what the decoder writes: that of its current
 * codec, which the last packet decoded (or concealed) was at.
 * @param dec the decoder; only read.
 * @return the samples per second of the current codec: 8000 for the
 *         narrowband codecs and for a decoder without a codec (silence
 *         packets are at the rate of the codec before them), 16000 or 48000
 *         for the wideband and fullband ones; 0 for a null decoder.
 */
SONA_API int32_t sonaDecStateSampleRate(const SonaDecState *dec);

/**
 * @brief Switches the decoder to a codec with a fresh codec state, as a
 * packet naming it would.
 *
 * The decoder makes a codec's state when it first uses the codec and keeps
 * it until it is deleted: coming back to a codec starts the kept state
 * afresh, so a decoder allocates at most once per codec, however often the
 * packets switch.
 * @param codec a codec id (SONA_CODEC_); its low 8 bits count.
 * @param dec the decoder.
 * @return 1; 0 when the codec state could not be made, which leaves the
 *         decoder without a codec.
 */
SONA_API int32_t sonaSetDecoderCodec(int32_t codec, SonaDecState *dec);

/**
 * @brief Starts the decoder's current codec state afresh, as after lost
 * packets.
 * @param dec the decoder.
 */
SONA_API void sonaResetDecoderCodec(SonaDecState *dec);

/**
 * @brief Releases a decoder with the codec states it made.
 * @param dec the decoder, or null (ignored).
 */
SONA_API void sonaDeleteDecState(SonaDecState *dec);

/**
 * @brief Why the last call on the decoder produced nothing.
 *
 * Every call that takes a decoder sets it: sonaPacketDecode(),
 * sonaPacketConceal(), sonaSetDecoderCodec(), sonaResetDecoderCodec() and
 * sonaDecStateHint() (SONA_ERROR_NONE when they did what was asked), and so
 * does a playout buffer decoding with it.
 * @param dec the decoder; only read.
 * @return a SONA_ERROR_ code; SONA_ERROR_BAD_ARGUMENT for a null decoder.
 */
SONA_API int32_t sonaDecStateLastError(const SonaDecState *dec);

/**
 * @brief Tells whether bytes have the shape of a packet: a payload length
 * that fits the codec the first byte names. Checks no signature. A packet
 * with both the signed and the sequence flag may be classic or secure; it
 * has the shape when either layout fits.
 * @param packet the bytes; only read.
 * @param length bytes in @p packet.
 * @return 1 when the shape fits, 0 otherwise (also for 2 bytes or fewer).
 * Thread-safe.
 */
SONA_API int32_t sonaPacketIsVoice(const uint8_t *packet, int32_t length);

/**
 * @brief The bytes a packet adds to its codec payload: header and trailer.
 * @param key null, or the key (either kind) the packets are made with; only read.
 * @param use_sequence nonzero when the packets carry sequence numbers
 *        (packets under a secure key always do).
 * @return 1 or 3 without a key, 5 or 7 with a classic key, 19 with a secure key.
 * Thread-safe.
 */
SONA_API int32_t sonaPacketOverhead(const SonaKey *key, int32_t use_sequence);

/**
 * Writes the samples that stand in for one lost packet, continuing the sound
 * of the packets @p dec decoded before it.
 *
 * Call it once per missing packet, in place of sonaPacketDecode(). The stand-in
 * is as long as the last packet the decoder decoded. Mu-law, IMA ADPCM, GSM and G.722
 * repeat the last pitch periods of the decoded sound; the vocoders (LPC,
 * LPC-10, OpenLPC, CELP) synthesise on from the last frame's parameters.
 * Consecutive calls carry the stand-in on and fade it: full level for the
 * first 10 ms of the loss, then linearly down to nothing at 60 ms, after which
 * it is silence, or comfort noise when the `silence` setting is on (the noise
 * rises as the stand-in fades). After a silence packet the stand-in is silence
 * or comfort noise like that packet. The next packet decoded joins the
 * stand-in without a step.
 *
 * With sequence numbers, a gap covered by exactly as many calls as packets are
 * missing keeps the codec state (the concealment carried it on); any other gap
 * resets it as usual.
 *
 * Allocates nothing. Its noise (the codecs' and the comfort noise of the
 * decoder's settings) comes from the decoder's own generators.
 *
 * @param samples  output buffer of 16-bit samples at the decoder's rate
 *                 (sonaDecStateSampleRate()).
 * @param capacity room in @p samples, in samples; a longer stand-in is cut short.
 * @param dec      the decoder state that decoded the stream.
 * @return the number of samples written: the last decoded packet's count, at
 *         most @p capacity; 0 when the decoder has decoded nothing yet (or
 *         nothing since its codec was set), or for a null or bad argument.
 */
SONA_API int32_t sonaPacketConceal(int16_t *samples, int32_t capacity, SonaDecState *dec);

/** What a codec of this build is, as sonaCodecInfo reports it. */
typedef struct SonaCodecInfo {
    const char *name; /**< short lower-case name, such as "gsm" or "celp-4500"; static storage */
    int32_t samples_per_frame; /**< samples per frame; 0 for codecs that take blocks of any count */
    int32_t bytes_per_frame;   /**< payload bytes per frame, the largest frame for variable-rate
                                    codecs; 0 for codecs without frames */
    int32_t bit_rate;          /**< payload bits per second, without packet overhead (for
                                    variable-rate codecs, at the largest frames) */
    int32_t delay_samples;     /**< algorithmic delay in samples from an input sample to its
                                    decoded output, as measured on speech, once its frame is
                                    coded: the frame time (samples_per_frame, or the host's
                                    block, at 8000 samples/s), which a sender spends
                                    collecting the frame, comes on top */
    int32_t variable_frames;   /**< 1 when frames vary in length and tell their own, else 0 */
    int32_t block_multiple;    /**< the samples of a block to encode come in multiples of this:
                                    the frame for frame codecs, 2 for IMA ADPCM (samples go in
                                    pairs), 1 where any count will do */
    int32_t sample_rate;       /**< samples per second of the blocks the codec codes and of the
                                    samples it decodes (8000, 16000 or 48000); the counts
                                    above are at this rate */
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

/**
 * Finds a codec of this build by its name.
 * @param name a codec name as SonaCodecInfo reports it ("gsm", "celp-4500"),
 *        compared without regard to ASCII case; may be null.
 * @return the codec id (SONA_CODEC_*), or -1 for a null name, a name no codec
 *         bears, or a codec whose module was left out of this build.
 * Reads only constant tables: safe from any thread.
 */
SONA_API int32_t sonaCodecByName(const char *name);

/**
 * An adaptive playout (jitter) buffer in front of one decoder: packets go in
 * as they arrive, audio comes out at the host's playback clock. It holds at
 * most #SONA_MAX_PLAYOUT_MS ms of packets, and packets of at most
 * #SONA_MAX_PLAYOUT_PACKET_SAMPLES samples (120 ms) each.
 * Every record is allocated when the buffer is created; later, only the
 * decoder's state for a codec it meets for the first time and the rate
 * converter for a codec rate it meets for the first time are (once each,
 * see sonaNewPlayoutAtRate()). A buffer, its decoder and its key belong to one thread at a time.
 */
typedef struct SonaPlayout SonaPlayout;

/** The W3C WebRTC inbound-audio counters of a playout buffer. */
typedef struct SonaPlayoutStats {
    /** Authentic, well-formed packets given to sonaPlayoutPut, duplicates and
     *  late ones included. */
    int64_t packets_received;
    /** Packets expected from the sequence numbers seen (from the lowest to
     *  the highest of the stream, and of each stream before it restarted;
     *  one per packet without a sequence number), less packets_received:
     *  negative only when duplicates outnumber losses. */
    int64_t packets_lost;
    /** Packets refused or dropped for arriving too late or too early (beyond
     *  the buffer's room), never played. */
    int64_t packets_discarded;
    /** Samples handed out by sonaPlayoutGet since the first packet arrived,
     *  concealed samples included. */
    int64_t total_samples_received;
    /** Samples synthesised for packets that had not arrived in time. */
    int64_t concealed_samples;
    /** The part of concealed_samples played as silence or comfort noise: all
     *  of a stand-in after a silence packet, else what is past its fade. */
    int64_t silent_concealed_samples;
    /** Times a concealed sample followed a sample that was not concealed. */
    int64_t concealment_events;
    /** Samples added to slow the playout down (pitch periods repeated,
     *  silence lengthened). */
    int64_t inserted_samples_for_deceleration;
    /** Samples taken out to speed the playout up (pitch periods removed,
     *  silence shortened). */
    int64_t removed_samples_for_acceleration;
    /** Samples of received packets that have left the buffer, as they
     *  decoded: samples added by stretching are not counted, those taken out
     *  are. */
    int64_t jitter_buffer_emitted_count;
    /** Sum over the emitted samples of the time each waited in the buffer,
     *  from its packet's arrival to its playout, in seconds; never negative
     *  (a clock that steps back stands still). */
    double jitter_buffer_delay;
    /** Sum over the emitted samples of the buffer's target delay when each
     *  was emitted, in seconds. */
    double jitter_buffer_target_delay;
    /** Lost packets decoded from the in-band redundancy of the packet after
     *  them (Opus with expected loss set) instead of concealed; their
     *  samples count in neither concealed_samples nor
     *  jitter_buffer_emitted_count. */
    int64_t packets_recovered;
    /** Packets sonaPlayoutPut refused, by reason: refused[SONA_ERROR_FORGED]
     *  forged ones and so on (packets discarded as late count in
     *  packets_discarded instead). */
    int64_t refused[SONA_ERROR_COUNT];
} SonaPlayoutStats;

/**
 * Creates a playout buffer that decodes with @p dec and writes audio at
 * 8000 samples/s: sonaNewPlayoutAtRate() at 8000.
 * @param dec the decoder, borrowed: it must outlive the buffer, and the host
 *        must not decode with it while the buffer is in use
 * @param key the key packets are signed with, borrowed likewise, or null for
 *        unsigned packets
 * @return the buffer, owned by the caller (release it with sonaDeletePlayout),
 *         or null when @p dec is null or memory runs out
 */
SONA_API SonaPlayout *sonaNewPlayout(SonaDecState *dec, const SonaKey *key);

/**
 * Creates a playout buffer that decodes with @p dec and writes audio at
 * @p rate samples/s, whatever the codec of each packet.
 *
 * Audio decoded at another rate (a narrowband codec's in a wideband buffer,
 * or the reverse) is converted by speexdsp's resampler, which delays it by
 * about 5 ms; a stream that changes between codecs of different rates plays
 * without a step or a gap, each run of packets at one rate fading in from
 * the audio before it over 5 ms. The converter from a codec rate is made
 * at the first run of packets at that rate and kept (the one for the codec
 * @p dec already has, when it has one, with the buffer), so a call
 * allocates at most once per rate, and a buffer whose packets are all at
 * @p rate makes none. When memory for a converter runs out, that run's
 * audio is concealed. Every count of samples it takes or reports is at
 * @p rate: sonaPlayoutGet()'s count (up to #SONA_MAX_PLAYOUT_GET samples a
 * call, whatever the rate) and the counters of SonaPlayoutStats; its time
 * constants (concealment fades, pauses, pitch periods) are in time.
 * Packets are taken up to 120 ms each at their codec's rate
 * (#SONA_MAX_PLAYOUT_PACKET_SAMPLES times the rate's multiple of 8000); a
 * silence packet counts samples at the rate of the voice packet put before it.
 * @param dec the decoder, borrowed as by sonaNewPlayout()
 * @param key the key packets are signed with, or null, borrowed likewise
 * @param rate samples per second of the audio written: 8000, 16000, 24000
 *        or 48000
 * @return the buffer, owned by the caller (release it with sonaDeletePlayout),
 *         or null when @p dec is null, @p rate is another rate or memory runs out
 */
SONA_API SonaPlayout *sonaNewPlayoutAtRate(SonaDecState *dec, const SonaKey *key, int32_t rate);

/**
 * Releases a playout buffer; the decoder and key are left alone.
 * @param pb the buffer, or null (ignored)
 */
SONA_API void sonaDeletePlayout(SonaPlayout *pb);

/**
 * Copies an arriving packet into the buffer. Arrival times, and the times of
 * sonaPlayoutGet, never go back: one earlier than the latest given counts as
 * the latest (a clock stepped back stands still). With a key the packet is
 * authenticated and opened now, once: a packet under a secure key is
 * checked against the decoder's replay window and marked in it, so that a
 * reordered packet within the window is taken once and a late one still
 * tells the buffer how late it was. sonaPlayoutLastError() tells why a
 * packet was refused.
 * @param pb the buffer
 * @param packet the packet's bytes, read only during the call
 * @param length the packet's length in bytes
 * @param arrival_ms when the packet arrived, on the host's monotonic clock in
 *        milliseconds (the clock sonaPlayoutGet is given)
 * @return 1 when the packet was taken, 0 when it was refused: forged or
 *         damaged, longer than the buffer takes, a duplicate, already too late
 *         to play, no room for it, or a bad argument
 */
SONA_API int32_t sonaPlayoutPut(SonaPlayout *pb, const uint8_t *packet, int32_t length,
                                int64_t arrival_ms);

/**
 * Writes the next @p count samples to be played, from @p now_ms on: decoded
 * speech in sequence order (packets without sequence numbers in arrival
 * order), concealment for packets not there in time, comfort noise or silence
 * (after sona_state.silence) for silence packets and idle stretches. The delay
 * follows a target set by the measured arrival jitter; it changes in silences
 * first and within speech by whole pitch periods.
 * @param pb the buffer
 * @param samples where the samples go
 * @param count how many samples to write, 1 to #SONA_MAX_PLAYOUT_GET
 * @param now_ms when the first of them will be played, in milliseconds on
 *        the clock of sonaPlayoutPut
 * @return @p count, or 0 for a bad argument (nothing written)
 */
SONA_API int32_t sonaPlayoutGet(SonaPlayout *pb, int16_t *samples, int32_t count, int64_t now_ms);

/**
 * Reads the buffer's counters.
 * @param pb the buffer
 * @param stats filled with the counters since the buffer was created; all
 *        zero when @p pb is null; nothing happens when @p stats is null
 */
SONA_API void sonaPlayoutGetStats(const SonaPlayout *pb, SonaPlayoutStats *stats);

/**
 * Why the last sonaPlayoutPut refused its packet.
 * @param pb the buffer; only read
 * @return a SONA_ERROR_ code: SONA_ERROR_NONE when the last put took its
 *         packet (or none was put yet), SONA_ERROR_LATE for one already too
 *         late to play; SONA_ERROR_BAD_ARGUMENT for a null buffer
 */
SONA_API int32_t sonaPlayoutLastError(const SonaPlayout *pb);

/**
 * @brief Makes a voice activation detector of the host's own.
 * @param hangover samples that still count as voice after the last loud block.
 * @param level sensitivity from 0 (threshold 32767: nothing passes) to 1000
 *        (threshold 1); 300 gives 1448; above 1000 every block is voice.
 * @return the detector, owned by the caller (release it with
 *         sonaDeleteVOX()), or null when memory runs out.
 */
SONA_API SonaVox *sonaNewVOX(int32_t hangover, int32_t level);

/**
 * @brief Decides whether a block is voice: its mean absolute sample value
 * reaches the threshold, or hangover remains from an earlier loud block.
 * @param vox the detector; its hangover countdown advances.
 * @param samples the block; only read.
 * @param count samples in the block; 0 or less counts as a silent block.
 * @return 1 for voice, 0 for silence.
 */
SONA_API int32_t sonaVOX(SonaVox *vox, const int16_t *samples, int32_t count);

/**
 * @brief Releases a detector.
 * @param vox the detector, or null (ignored).
 */
SONA_API void sonaDeleteVOX(SonaVox *vox);

/**
 * @brief Makes an automatic gain control, which brings speech peaks toward a
 * fraction of full scale: it raises the gain slowly, lowers it at once before
 * a sample would pass the target, and lets it decay after long silence.
 * @param level the wanted peak as a fraction of full scale, clamped to 0.5 to
 *        1.0 (not a number counts as 0.5).
 * @return the gain control, owned by the caller (release it with
 *         sonaDeleteAGC()), or null when memory runs out.
 */
SONA_API SonaAgc *sonaNewAGC(float level);

/**
 * @brief Scales samples in place; the gain carries over from call to call.
 * @param agc the gain control.
 * @param samples the block, overwritten with the scaled samples.
 * @param count samples in the block; 0 or less does nothing.
 */
SONA_API void sonaAGC(SonaAgc *agc, int16_t *samples, int32_t count);

/**
 * @brief Releases a gain control.
 * @param agc the gain control, or null (ignored).
 */
SONA_API void sonaDeleteAGC(SonaAgc *agc);

/**
 * @brief Adds blocks of samples, saturating each sum to the 16-bit range.
 * @param out where @p sample_count mixed samples go; may be one of the inputs.
 * @param inputs @p input_count pointers to blocks of at least
 *        @p sample_count samples each; only read.
 * @param input_count number of blocks; 0 writes silence.
 * @param sample_count samples to mix; 0 or less writes nothing.
 * Thread-safe.
 */
SONA_API void sonaMix(int16_t *out, const int16_t *const *inputs, int32_t input_count,
                      int32_t sample_count);

/**
 * @brief Makes a converter between two integer sample rates (linear
 * interpolation, no filtering).
 * @param in_rate input rate, samples per second.
 * @param out_rate output rate, samples per second.
 * @return the converter, owned by the caller (release it with
 *         sonaDeleteRate()), or null when a rate is not positive or memory
 *         runs out.
 */
SONA_API SonaRate *sonaNewRate(int32_t in_rate, int32_t out_rate);

/**
 * @brief Converts as much input as fits into the output. The converter keeps
 * its place in time across calls, so a stream may be fed in blocks of any
 * size; output lags input by one input sample.
 * @param rate the converter.
 * @param in the input samples; only read.
 * @param out where the output samples go.
 * @param in_count on entry the samples at @p in; on return the samples consumed.
 * @param out_count on entry the room at @p out, in samples; on return the
 *        samples written.
 */
SONA_API void sonaRateFlow(SonaRate *rate, const int16_t *in, int16_t *out, int32_t *in_count,
                           int32_t *out_count);

/**
 * @brief Releases a converter.
 * @param rate the converter, or null (ignored).
 */
SONA_API void sonaDeleteRate(SonaRate *rate);

/**
 * @brief Makes a salt: #SONA_SALT_BYTES bytes from the system's random
 * source that one peer makes and sends to the other, so that a pass phrase
 * gives a different key for every conversation.
 * @return the 16 bytes, owned by the caller (release them with
 *         sonacryptDeleteSalt()), or null when memory runs out.
 */
SONA_API uint8_t *sonacryptNewSalt(void);

/**
 * @brief Releases a salt.
 * @param salt the salt, or null (ignored).
 */
SONA_API void sonacryptDeleteSalt(uint8_t *salt);

/**
 * @brief Derives a classic key from a pass phrase and a salt (MD5, 10000
 * rounds): Blowfish encryption in 64-bit cipher feedback and 4-byte MD5
 * signatures. Both peers derive the same key from the same pass phrase and
 * salt.
 * @param passphrase zero-terminated pass phrase; the caller keeps it. Empty
 *        is accepted.
 * @param salt 16 bytes, or null for a key of the pass phrase alone.
 * @return the key, owned by the caller (release it with
 *         sonacryptDeleteKey()), or null when @p passphrase is null or
 *         memory runs out. The packet and signature operations only read
 *         the key, so one key may serve many states on many threads; the
 *         stream operations change it.
 */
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
 * A packet's nonce is its encoder state's random sender id and packet
 * counter, so two copies of one state would seal under the same nonces and
 * give away what they encrypt. An encoder state that crosses fork() draws
 * a new sender id in the child before its next packet, and the parent goes
 * on as before. What stays the host's to avoid is a copy the library
 * cannot see: the state's memory copied and both copies used, a process or
 * machine snapshot resumed more than once or after the original ran on,
 * a saved state restored, or a child made without the C library's fork()
 * (a raw clone system call, which runs no fork handlers).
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

/**
 * Tells the kind of a key.
 * @param key a key, or null; only read.
 * @return 1 for a secure key, 0 for a classic key or null.
 */
SONA_API int32_t sonacryptKeyIsSecure(const SonaKey *key);

/**
 * Releases a key of either kind and wipes it.
 * @param key the key, or null (ignored).
 */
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
 * @param bytes the bytes the tag is for; may be null when count is 0.
 * @param count number of bytes, 0 or more.
 * @param key the key the tag was made with; only read.
 * @param tag the SONA_TAG_BYTES bytes to check; only read.
 * @return 1 when `tag` is the tag of the bytes under `key`, else 0.
 */
SONA_API int32_t sonacryptCheckTag(const uint8_t *bytes, int32_t count, const SonaKey *key,
                                   const uint8_t tag[SONA_TAG_BYTES]);

/* The classic operations below refuse a secure key: encryption and
 * decryption write zeros to `out`, signing writes a zero signature and
 * authentication returns 0. */

/**
 * @brief Encrypts bytes on their own (Blowfish, 64-bit cipher feedback from a
 * zero vector on every call): equal bytes give equal ciphertexts.
 * sonaPacketEncode() encrypts payloads this way.
 * @param in the bytes to encrypt; only read.
 * @param out where the @p count encrypted bytes go; may be @p in.
 * @param count bytes; 0 or less does nothing.
 * @param key a classic key; only read.
 */
SONA_API void sonacryptEncryptPacket(const uint8_t *in, uint8_t *out, int32_t count,
                                     const SonaKey *key);

/**
 * @brief Reverses sonacryptEncryptPacket().
 * @param in the bytes to decrypt; only read.
 * @param out where the @p count decrypted bytes go; may be @p in.
 * @param count bytes; 0 or less does nothing.
 * @param key the classic key they were encrypted with; only read.
 */
SONA_API void sonacryptDecryptPacket(const uint8_t *in, uint8_t *out, int32_t count,
                                     const SonaKey *key);

/**
 * @brief Encrypts bytes as the continuation of the key's cipher stream:
 * consecutive calls give what one call over all the bytes would. The encrypt
 * and decrypt stream calls share one stream position, so a key carries one
 * direction.
 * @param in the bytes to encrypt; only read.
 * @param out where the @p count encrypted bytes go; may be @p in.
 * @param count bytes; 0 or less does nothing.
 * @param key a classic key; its stream position advances, so the key belongs
 *        to one thread at a time.
 */
SONA_API void sonacryptEncryptStream(const uint8_t *in, uint8_t *out, int32_t count, SonaKey *key);

/**
 * @brief Decrypts bytes as the continuation of the key's cipher stream.
 * @param in the bytes to decrypt; only read.
 * @param out where the @p count decrypted bytes go; may be @p in.
 * @param count bytes; 0 or less does nothing.
 * @param key a classic key; its stream position advances, so the key belongs
 *        to one thread at a time.
 */
SONA_API void sonacryptDecryptStream(const uint8_t *in, uint8_t *out, int32_t count, SonaKey *key);

/**
 * @brief Appends a 4-byte signature (MD5 keyed with the key) over the first
 * @p count bytes.
 * @param packet the bytes to sign, with room for 4 more after them: bytes
 *        @p count to @p count + 3 are written.
 * @param count bytes to sign.
 * @param key a classic key; only read.
 */
SONA_API void sonacryptSignPacket(uint8_t *packet, int32_t count, const SonaKey *key);

/**
 * @brief Checks the signature sonacryptSignPacket() appended.
 * @param packet the signed bytes followed by their 4-byte signature; only read.
 * @param count bytes in @p packet, signature included.
 * @param key the classic key; only read.
 * @return 1 when the last 4 bytes are the signature of the bytes before
 *         them, 0 when they are not (a forged or damaged packet) or
 *         @p count is below 4.
 */
SONA_API int32_t sonacryptAuthenticatePacket(const uint8_t *packet, int32_t count,
                                             const SonaKey *key);

#ifdef __cplusplus
}
#endif

#endif
