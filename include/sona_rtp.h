/**
 * @file sona_rtp.h
 * @brief Sona packets over RTP (RFC 3550) and SRTP (RFC 3711), in builds
 * with libsrtp2.
 *
 * An RTP session record stands for one direction of one stream: a sending
 * session turns the Sona packets of an encoder into RTP (or SRTP) packets,
 * a receiving session turns a peer's RTP (or SRTP) packets into Sona
 * packets for a decoder or a playout buffer. The packet layer itself is
 * left as it is: the calls here only convert between the two framings.
 *
 * Payload formats (docs/rtp.md has the table): PCMU (static type 0, Sona's
 * mu-law bytes), GSM (3, the 33-byte frames), DVI4 at 8000 samples/s (5,
 * IMA ADPCM with the 4-byte state header of RFC 3551), G.722 (9, "G722/8000":
 * its RTP clock runs at 8000 though it samples at 16000, RFC 3551), comfort
 * noise (13, RFC 3389, for Sona's silence packets), Opus narrowband,
 * wideband and fullband (dynamic, each "opus/48000/2" as RFC 7587 has it,
 * told apart by maxplaybackrate, the payload as it is) and dynamic types for
 * Codec 2 and Sona's own vocoders, which only Sona reads. Sample counts are
 * at the codec's rate (sonaCodecInfo()); the timestamps count on each
 * format's clock.
 *
 * A refused packet leaves the session as it was and the call says why
 * (#SonaRtpStatus). The converting calls allocate nothing of their own.
 * libsrtp2 makes each sender's (SSRC's) stream context on its first SRTP
 * packet, and may allocate inside its calls: Debian's, built over NSS, makes
 * cipher and HMAC contexts for every packet.
 *
 * Threads: a session belongs to one thread at a time; different sessions
 * may be used on different threads at once.
 */
#ifndef SONA_RTP_H
#define SONA_RTP_H

#include <stdint.h>

#include "sona.h"

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @name Static payload types
 * The payload types RFC 3551 assigns to the formats Sona carries.
 * @{
 */
/** @brief PCMU: G.711 mu-law, Sona's #SONA_CODEC_ULAW. */
#define SONA_RTP_PT_PCMU 0
/** @brief GSM 06.10 full rate, Sona's #SONA_CODEC_GSM. */
#define SONA_RTP_PT_GSM 3
/** @brief DVI4 (IMA ADPCM) at 8000 samples/s, Sona's #SONA_CODEC_ADPCM. */
#define SONA_RTP_PT_DVI4 5
/** @brief G.722 (on an 8000 Hz RTP clock), Sona's #SONA_CODEC_G722. */
#define SONA_RTP_PT_G722 9
/** @brief Comfort noise (RFC 3389), Sona's silence packets. */
#define SONA_RTP_PT_CN 13
/** @} */

/** @brief The largest RTP or SRTP packet the sessions take or make, in bytes. */
#define SONA_RTP_MAX_PACKET_BYTES 1500

/** @brief Why a converting call refused a packet (0: it did not). */
typedef enum SonaRtpStatus {
    SONA_RTP_OK = 0,                   /**< converted */
    SONA_RTP_BAD_ARGUMENT = 1,         /**< a null pointer, a negative length, or the wrong
                                            direction of session */
    SONA_RTP_SHORT = 2,                /**< shorter than its headers say, or empty */
    SONA_RTP_TOO_LONG = 3,             /**< longer than #SONA_RTP_MAX_PACKET_BYTES */
    SONA_RTP_BAD_VERSION = 4,          /**< not RTP version 2 */
    SONA_RTP_UNKNOWN_PAYLOAD_TYPE = 5, /**< a payload type the session does not map to a codec */
    SONA_RTP_BAD_PAYLOAD = 6,          /**< a payload its format does not allow (not whole frames,
                                            a damaged header) */
    SONA_RTP_NO_ROOM = 7,              /**< the output does not fit the capacity given */
    SONA_RTP_AUTH_FAILED = 8,          /**< SRTP authentication failed: forged or damaged */
    SONA_RTP_REPLAYED = 9,             /**< SRTP replay protection: seen before or too old */
    SONA_RTP_NOT_CONVERTIBLE = 10,     /**< a Sona packet with no RTP form here: signed with a
                                            Sona key, or of another codec than the session's */
    SONA_RTP_SRTP_FAILED = 11          /**< libsrtp2 failed for another reason */
} SonaRtpStatus;

/** @brief Which way a session carries packets. */
typedef enum SonaRtpDirection {
    SONA_RTP_SEND = 1,   /**< Sona packets in, RTP packets out (sonaRtpFromSona()) */
    SONA_RTP_RECEIVE = 2 /**< RTP packets in, Sona packets out (sonaRtpToSona()) */
} SonaRtpDirection;

/** @brief SRTP protection profiles (RFC 4568 names). */
typedef enum SonaSrtpSuite {
    SONA_SRTP_NONE = 0,                    /**< plain RTP */
    SONA_SRTP_AES_CM_128_HMAC_SHA1_80 = 1, /**< AES-128 counter mode, 80-bit HMAC-SHA1 tag:
                                                the default */
    SONA_SRTP_AES_CM_128_HMAC_SHA1_32 = 2, /**< as above with a 32-bit tag on RTP (SRTCP keeps
                                                80 bits) */
    SONA_SRTP_AEAD_AES_128_GCM = 3         /**< AES-128 GCM with a 16-byte tag (RFC 7714) */
} SonaSrtpSuite;

/** @brief The longest SRTP master key with its salt, in bytes (30 for AES-CM, 28 for GCM). */
#define SONA_SRTP_MAX_KEY_BYTES 30

/** @brief How to make a session: fill it with sonaRtpInitConfig(), then change what differs. */
typedef struct SonaRtpConfig {
    /** @brief #SONA_RTP_SEND or #SONA_RTP_RECEIVE. */
    int32_t direction;
    /** @brief The codec (SONA_CODEC_*) of the packets: the only one a sending
     *  session takes besides silence packets; for a receiving session the
     *  codec of @ref payload_type, added to the default mapping. */
    int32_t codec;
    /** @brief The RTP payload type of @ref codec, 0 to 127; -1 for its default
     *  (sonaRtpDefaultPayloadType()). */
    int32_t payload_type;
    /** @brief The payload type of comfort noise: #SONA_RTP_PT_CN by default;
     *  -1 for none (a sending session then refuses silence packets). */
    int32_t cn_payload_type;
    /** @brief The sending session's SSRC, 0 to 2^32-1; -1 (the default) for a
     *  random one. A receiving session uses it as its own SSRC in reports. */
    int64_t ssrc;
    /** @brief The first RTP sequence number, 0 to 65535; -1 (the default) for a random one. */
    int32_t first_sequence;
    /** @brief The first RTP timestamp, 0 to 2^32-1; -1 (the default) for a random one. */
    int64_t first_timestamp;
    /** @brief SRTP protection (a #SonaSrtpSuite); #SONA_SRTP_NONE (the default) for plain RTP. */
    int32_t srtp_suite;
    /** @brief The SRTP master key followed by its master salt, sonaSrtpKeyBytes() of them:
     *  this side's key for a sending session, the peer's for a receiving one. */
    uint8_t srtp_key[SONA_SRTP_MAX_KEY_BYTES];
} SonaRtpConfig;

/** @brief An RTP session: one direction of one stream. */
typedef struct SonaRtpSession SonaRtpSession;

/** @brief What sonaRtpToSona() found in an accepted RTP packet. */
typedef struct SonaRtpPacketInfo {
    uint32_t ssrc;        /**< the sender's SSRC */
    uint32_t timestamp;   /**< the RTP timestamp */
    int32_t sequence;     /**< the RTP sequence number, 0 to 65535 */
    int32_t payload_type; /**< the RTP payload type */
    int32_t codec;        /**< the Sona codec it became (#SONA_CODEC_SILENCE for comfort noise) */
    int32_t marker;       /**< 1 when the marker bit was set: the first packet of a talkspurt */
    int32_t new_stream;   /**< 1 for the first packet of the session or of a new SSRC: the
                               host may reset its decoder or playout buffer */
    int32_t samples;      /**< samples the packet stands for, at its codec's rate (comfort
                               noise: at the rate of the voice before it) */
    int32_t noise_level;  /**< comfort noise: the level it asks for, as an amplitude for
                               SonaSettings::noise_level; -1 for other packets */
} SonaRtpPacketInfo;

/** @brief How a codec appears in SDP (sonaRtpFormatOf()). */
typedef struct SonaRtpFormat {
    int32_t payload_type;      /**< the static type, or the dynamic default */
    const char *encoding_name; /**< the a=rtpmap encoding name, such as "PCMU" or "opus" */
    int32_t clock_rate;        /**< the RTP clock rate: 8000 (G.722 too), or 48000 for Opus */
    int32_t channels;          /**< the a=rtpmap channel count: 1, or 2 for Opus */
    const char *fmtp;          /**< the a=fmtp parameters, or null for none */
} SonaRtpFormat;

/**
 * @brief Fills a configuration with the defaults: random SSRC, sequence number
 *        and timestamp, the codec's default payload type, comfort noise on
 *        type 13, no SRTP.
 * @param config the configuration to fill; null is ignored.
 * @param direction #SONA_RTP_SEND or #SONA_RTP_RECEIVE.
 * @param codec the codec (SONA_CODEC_*) of the stream.
 */
SONA_API void sonaRtpInitConfig(SonaRtpConfig *config, int32_t direction, int32_t codec);

/**
 * @brief Makes a session.
 *
 * A receiving session maps the static payload types and the dynamic
 * defaults of sonaRtpDefaultPayloadType() to their codecs, then the
 * configuration's payload type to its codec; sonaRtpSetPayloadType()
 * changes the mapping (from the peer's SDP, say).
 * @param config the configuration; only read.
 * @return the session, owned by the caller (release it with
 *         sonaDeleteRtpSession()); null for a bad configuration (a codec with
 *         no payload format, a payload type out of range, an unknown suite),
 *         when libsrtp2 refuses the key, or when memory runs out.
 */
SONA_API SonaRtpSession *sonaNewRtpSession(const SonaRtpConfig *config);

/**
 * @brief Releases a session.
 * @param session the session, or null (ignored).
 */
SONA_API void sonaDeleteRtpSession(SonaRtpSession *session);

/**
 * @brief Maps a payload type to a codec in a receiving session.
 * @param session the session.
 * @param payload_type 0 to 127.
 * @param codec a codec with a payload format, #SONA_CODEC_SILENCE for comfort
 *        noise, or 0 to unmap the type.
 * @return 1; 0 for a bad argument (the mapping is unchanged).
 */
SONA_API int32_t sonaRtpSetPayloadType(SonaRtpSession *session, int32_t payload_type,
                                       int32_t codec);

/**
 * @brief The SSRC a session sends with (for a receiving session, the one its
 *        reports carry).
 * @param session the session; only read.
 * @return the SSRC; 0 for a null session.
 */
SONA_API uint32_t sonaRtpSessionSsrc(const SonaRtpSession *session);

/**
 * @brief Converts a Sona packet into an RTP (or SRTP) packet.
 *
 * The packet must be of the session's codec, or a silence packet, and made
 * without a Sona key (SRTP protects the RTP packet instead). The RTP
 * sequence number advances by one per packet, the timestamp by the samples
 * the packet carries on the format's clock (six times as many for
 * narrowband Opus on its 48 kHz clock, three for wideband, half for G.722
 * on its 8 kHz clock; silence as the session's codec), and the
 * marker bit is set on the first packet and on the first voice packet after
 * silence. A silence packet becomes a comfort-noise packet with the noise
 * level of #sona_state in -dBov.
 * @param session a sending session.
 * @param packet the Sona packet; only read.
 * @param length its length in bytes.
 * @param now_us when it is sent, in microseconds on the clock given to the
 *        RTCP calls (the sender report relates it to the RTP timestamp).
 * @param rtp where the RTP packet goes.
 * @param capacity bytes available at @p rtp: the RTP header (12), the payload
 *        (one more for DVI4) and the SRTP tag must fit.
 * @param rtp_length set to the RTP packet's length on success; left alone otherwise.
 * @return #SONA_RTP_OK, or why the packet was refused (the session is then unchanged).
 */
SONA_API SonaRtpStatus sonaRtpFromSona(SonaRtpSession *session, const uint8_t *packet,
                                       int32_t length, int64_t now_us, uint8_t *rtp,
                                       int32_t capacity, int32_t *rtp_length);

/**
 * @brief Advances a sending session's timestamp over samples that made no
 *        packet (a silent block under voice activation without silence
 *        packets); the next voice packet then carries the marker bit.
 * @param session a sending session; others and null are ignored.
 * @param samples the samples skipped, at the rate of the session's codec; 0 or
 *        fewer are ignored.
 */
SONA_API void sonaRtpSkip(SonaRtpSession *session, int32_t samples);

/**
 * @brief Converts an RTP (or SRTP) packet into a Sona packet.
 *
 * The Sona packet carries a sequence number: the RTP one, shifted after a
 * change of SSRC so that the numbers run on across it (a decoder or playout
 * buffer then takes the new stream without dropping it as late). Its codec
 * comes from the payload type; comfort noise becomes a silence packet as
 * long as the stream's last voice packet.
 * @param session a receiving session.
 * @param rtp the packet as it arrived; only read (SRTP is opened in a copy).
 * @param length its length in bytes.
 * @param arrival_us when it arrived, in microseconds on the clock given to
 *        the RTCP calls (for the interarrival jitter).
 * @param packet where the Sona packet goes.
 * @param capacity bytes available at @p packet: 3 more than the payload
 *        (#SONA_MAX_PACKET_BYTES covers Sona's own block sizes).
 * @param packet_length set to the Sona packet's length on success; left alone otherwise.
 * @param info filled on success when not null.
 * @return #SONA_RTP_OK, or why the packet was refused (the session is then unchanged).
 */
SONA_API SonaRtpStatus sonaRtpToSona(SonaRtpSession *session, const uint8_t *rtp, int32_t length,
                                     int64_t arrival_us, uint8_t *packet, int32_t capacity,
                                     int32_t *packet_length, SonaRtpPacketInfo *info);

/**
 * @brief Tells RTCP from RTP on a shared port (RFC 5761): the second byte
 *        of an RTCP packet is 192 to 223.
 * @param packet the bytes; only read.
 * @param length their count.
 * @return 1 for RTCP, 0 for RTP or fewer than 2 bytes.
 */
SONA_API int32_t sonaRtpIsRtcp(const uint8_t *packet, int32_t length);

/**
 * @brief The payload type a codec gets unless the host says otherwise.
 * @param codec a codec id, or #SONA_CODEC_SILENCE.
 * @return the static type (0, 3, 5, 9, 13) or the dynamic default (docs/rtp.md);
 *         -1 for a codec without a payload format.
 */
SONA_API int32_t sonaRtpDefaultPayloadType(int32_t codec);

/**
 * @brief How a codec is named in SDP.
 * @param codec a codec id, or #SONA_CODEC_SILENCE.
 * @param format filled when the result is 1; its strings are static.
 * @return 1; 0 for a codec without a payload format.
 */
SONA_API int32_t sonaRtpFormatOf(int32_t codec, SonaRtpFormat *format);

/**
 * @brief The codec an SDP a=rtpmap line (with its a=fmtp) names.
 * @param encoding_name the encoding name; case does not matter.
 * @param clock_rate the clock rate.
 * @param fmtp the format parameters, or null; only Codec 2's "mode" and
 *        Opus's "maxplaybackrate" count: Opus up to 8000 is narrowband Opus,
 *        up to 16000 wideband, above that fullband; Opus without it is
 *        narrowband Opus (whose decoder takes any Opus packet, at 8000
 *        samples/s).
 * @return the codec id (#SONA_CODEC_SILENCE for CN); 0 for a format Sona does not carry.
 */
SONA_API int32_t sonaRtpCodecOf(const char *encoding_name, int32_t clock_rate, const char *fmtp);

/**
 * @brief A short English text for a status, for messages.
 * @param status a #SonaRtpStatus.
 * @return a static string; "unknown status" for values outside the enum.
 */
SONA_API const char *sonaRtpStatusText(SonaRtpStatus status);

/**
 * @brief The master key and salt length of a suite.
 * @param suite a #SonaSrtpSuite.
 * @return 30 for the AES-CM suites, 28 for AEAD_AES_128_GCM, 0 otherwise.
 */
SONA_API int32_t sonaSrtpKeyBytes(int32_t suite);

/**
 * @brief The RFC 4568 name of a suite, as an SDP a=crypto line writes it.
 * @param suite a #SonaSrtpSuite.
 * @return "AES_CM_128_HMAC_SHA1_80" and so on; null for #SONA_SRTP_NONE and unknown values.
 */
SONA_API const char *sonaSrtpSuiteName(int32_t suite);

/**
 * @brief The suite an RFC 4568 name stands for.
 * @param name the name, exactly as RFC 4568 writes it.
 * @return the #SonaSrtpSuite; #SONA_SRTP_NONE for names not supported.
 */
SONA_API int32_t sonaSrtpSuiteFromName(const char *name);

/**
 * @brief Makes a fresh random master key and salt (OpenSSL's generator).
 * @param suite a #SonaSrtpSuite.
 * @param key where sonaSrtpKeyBytes() bytes go.
 * @return 1; 0 for an unknown suite or when the generator fails.
 */
SONA_API int32_t sonaSrtpNewKey(int32_t suite, uint8_t key[SONA_SRTP_MAX_KEY_BYTES]);

/**
 * @brief Writes a key as the key parameter of an SDP a=crypto line:
 *        "inline:" and the base64 of the key and salt.
 * @param suite a #SonaSrtpSuite.
 * @param key sonaSrtpKeyBytes() bytes; only read.
 * @param text where the NUL-terminated text goes.
 * @param capacity bytes available at @p text (48 always suffice).
 * @return the text's length without the NUL; 0 for an unknown suite or too little room.
 */
SONA_API int32_t sonaSrtpKeyToInline(int32_t suite, const uint8_t *key, char *text,
                                     int32_t capacity);

/**
 * @brief Reads the key parameter of an SDP a=crypto line.
 *
 * Takes "inline:" and the base64 of exactly sonaSrtpKeyBytes() bytes,
 * optionally followed by a lifetime ("|2^31" or a decimal count), which is
 * checked for form and otherwise ignored; the text ends at the first blank
 * or the end of the string. Keys with an MKI ("|1:4") are refused: the
 * sessions send and take SRTP packets without one.
 * @param text the parameter; only read.
 * @param suite the suite the key is for.
 * @param key where the key and salt go.
 * @return 1; 0 when the text is not such a key (@p key is then unchanged).
 */
SONA_API int32_t sonaSrtpKeyFromInline(const char *text, int32_t suite,
                                       uint8_t key[SONA_SRTP_MAX_KEY_BYTES]);

/**
 * @name RTCP
 * Sender and receiver reports (RFC 3550), protected as SRTCP when the
 * sessions use SRTP. RTCP goes either on the RTP port, told apart by
 * sonaRtpIsRtcp() (RFC 5761, "a=rtcp-mux"), or on the next port up: the
 * calls take and make the packets alone and leave the transport to the host.
 * Times are microseconds on one clock the host gives every call; for the
 * NTP timestamps of sender reports to mean anything to the peer it should be
 * the wall clock since 1970 (the round-trip time needs only one clock).
 * @{
 */

/** @brief What a peer's RTCP packet said (sonaRtcpRead()). */
typedef struct SonaRtcpInfo {
    uint32_t ssrc;         /**< the SSRC of the report's sender */
    int32_t sender_report; /**< 1 when it held a sender report */
    uint32_t packets_sent; /**< sender report: RTP packets the peer has sent */
    uint32_t octets_sent;  /**< sender report: payload bytes the peer has sent */
    int32_t has_report;    /**< 1 when it held a report block about our stream */
    double fraction_lost;  /**< the peer's loss of our packets since its previous report, 0 to 1 */
    int32_t cumulative_lost;   /**< packets of ours the peer has lost in all (negative with
                                    duplicates) */
    uint32_t highest_sequence; /**< the highest sequence number of ours it has seen, extended
                                    by its count of wraps */
    uint32_t jitter; /**< its interarrival jitter of our packets, in RTP timestamp units */
    int32_t has_rtt; /**< 1 when the block echoed one of our sender reports */
    int64_t rtt_us;  /**< the round-trip time, in microseconds, when has_rtt is 1 */
    int32_t bye;     /**< 1 when the peer said goodbye (BYE) */
} SonaRtcpInfo;

/**
 * @brief Writes a compound RTCP packet: a sender report when @p sender has
 *        sent RTP, a receiver report otherwise, then an SDES CNAME.
 *
 * The report block about the peer's stream comes from @p receiver, when it
 * has taken a packet: the highest sequence number, the interarrival jitter
 * and the LSR/DLSR echo of the peer's last sender report. With @p stats
 * (the playout buffer's counters, sonaPlayoutGetStats()), the cumulative
 * and fractional loss are the buffer's; without, the session's own.
 * @param sender our sending session, whose SSRC and key the packet carries
 *        (a host that only receives makes one too, and never sends RTP with it).
 * @param receiver our receiving session for the peer's stream, or null for no report block.
 * @param stats the playout buffer's counters, or null.
 * @param now_us the time now.
 * @param rtcp where the packet goes.
 * @param capacity bytes available at @p rtcp; 128 always suffice.
 * @param rtcp_length set to the packet's length on success.
 * @return #SONA_RTP_OK, #SONA_RTP_NO_ROOM, #SONA_RTP_BAD_ARGUMENT or #SONA_RTP_SRTP_FAILED.
 */
SONA_API SonaRtpStatus sonaRtcpWrite(SonaRtpSession *sender, SonaRtpSession *receiver,
                                     const SonaPlayoutStats *stats, int64_t now_us, uint8_t *rtcp,
                                     int32_t capacity, int32_t *rtcp_length);

/**
 * @brief Reads a compound RTCP (or SRTCP) packet from the peer.
 *
 * A sender report is kept in @p receiver for the LSR/DLSR of our next
 * report; a report block about @p sender's SSRC gives the peer's view of our
 * stream and, when it echoes one of our sender reports, the round-trip time.
 * A refused packet changes nothing.
 * @param receiver our receiving session for the peer (its key opens SRTCP).
 * @param sender our sending session, or null to take the first report block.
 * @param rtcp the packet as it arrived; only read.
 * @param length its length in bytes.
 * @param now_us when it arrived.
 * @param info filled on success when not null.
 * @return #SONA_RTP_OK, or why the packet was refused.
 */
SONA_API SonaRtpStatus sonaRtcpRead(SonaRtpSession *receiver, const SonaRtpSession *sender,
                                    const uint8_t *rtcp, int32_t length, int64_t now_us,
                                    SonaRtcpInfo *info);
/** @} */

/**
 * @name SDP
 * The few lines of SDP (RFC 4566) a two-party audio session needs: `v o s c
 * t m`, and the attributes rtpmap, fmtp, ptime, crypto (RFC 4568), rtcp-mux,
 * rtcp and the direction. The reader is strict about the lines it reads and
 * skips the rest (other media, bandwidth, tool and control lines); it reads
 * what ffmpeg and GStreamer write. Nothing is allocated.
 * @{
 */

/** @brief The most payload formats an SDP record holds. */
#define SONA_SDP_MAX_FORMATS 16

/** @brief Which way media flows, as the SDP direction attributes say. */
typedef enum SonaSdpDirection {
    SONA_SDP_SENDRECV = 0, /**< a=sendrecv, also when no direction is given */
    SONA_SDP_SENDONLY = 1, /**< a=sendonly */
    SONA_SDP_RECVONLY = 2, /**< a=recvonly */
    SONA_SDP_INACTIVE = 3  /**< a=inactive */
} SonaSdpDirection;

/** @brief One payload format of the audio m= line. */
typedef struct SonaSdpFormat {
    int32_t payload_type;   /**< 0 to 127 */
    int32_t codec;          /**< the Sona codec it names (#SONA_CODEC_SILENCE for CN); 0 for
                                 a format Sona does not carry */
    int32_t clock_rate;     /**< from a=rtpmap, or the static type's */
    int32_t channels;       /**< from a=rtpmap; 1 when not given */
    char encoding_name[32]; /**< from a=rtpmap, or the static type's; "" when unknown */
    char fmtp[128];         /**< the a=fmtp parameters; "" for none */
} SonaSdpFormat;

/** @brief An audio session as SDP describes it. */
typedef struct SonaSdp {
    char session_name[64];    /**< s=; "-" when empty */
    uint64_t session_id;      /**< the o= session id */
    uint64_t session_version; /**< the o= session version */
    char address[64];         /**< the c= address of the audio stream (a numeric IPv4 or IPv6
                                   address, or a host name) */
    int32_t ip_version;       /**< 4 or 6, as the c= line says */
    int32_t port;             /**< the RTP port of the audio m= line (0 in descriptions whose
                                   transport is set up elsewhere, as RTSP does) */
    int32_t rtcp_mux;         /**< 1 for a=rtcp-mux: RTCP on the RTP port */
    int32_t rtcp_port;        /**< a=rtcp; 0 when not given (then RTCP goes to the next port up,
                                   unless rtcp_mux) */
    int32_t ptime;            /**< a=ptime in milliseconds; 0 when not given */
    int32_t direction;        /**< a #SonaSdpDirection */
    int32_t srtp_suite;       /**< the #SonaSrtpSuite of the first a=crypto line Sona supports
                                   (the m= line is then RTP/SAVP); #SONA_SRTP_NONE for none */
    int32_t crypto_tag;       /**< the tag of that a=crypto line */
    uint8_t srtp_key[SONA_SRTP_MAX_KEY_BYTES]; /**< its master key and salt */
    int32_t format_count; /**< formats in @ref formats, in the order of the m= line */
    SonaSdpFormat formats[SONA_SDP_MAX_FORMATS]; /**< the payload formats */
} SonaSdp;

/**
 * @brief Describes a sending session's stream: its codec with its payload
 *        type, comfort noise when the configuration has it, the SRTP key.
 * @param sdp the record to fill; null is ignored.
 * @param config the session's configuration; only read.
 * @param address where the peer sends to and receives from us: a numeric IPv4
 *        or IPv6 address or a host name, at most 63 characters.
 * @param port the RTP port.
 * @return 1; 0 for a codec without a payload format, a bad address or port.
 */
SONA_API int32_t sonaSdpInit(SonaSdp *sdp, const SonaRtpConfig *config, const char *address,
                             int32_t port);

/**
 * @brief Writes SDP text, lines ending in CRLF. The a=rtpmap and a=fmtp
 *        lines of comfort noise come before those of the other formats, as
 *        ffmpeg takes a stream's codec from its last a=rtpmap line.
 * @param sdp the description; only read.
 * @param text where the NUL-terminated text goes.
 * @param capacity bytes available at @p text.
 * @return the text's length without the NUL; 0 when it does not fit or the
 *         record holds something SDP cannot carry (a line break in a name, a
 *         payload type out of range).
 */
SONA_API int32_t sonaSdpWrite(const SonaSdp *sdp, char *text, int32_t capacity);

/**
 * @brief Reads SDP text.
 *
 * Takes the first audio m= line with its attributes and the session-level
 * lines; a format without a=rtpmap is known by its static payload type.
 * @param text the text; only read. Lines end in CRLF or LF.
 * @param length its length in bytes.
 * @param sdp filled on success; left alone otherwise.
 * @param error_line set to the number (from 1) of the first line refused, or
 *        0 when something is missing (no audio m= line, no address); may be null.
 * @return 1; 0 for text that is not such a description.
 */
SONA_API int32_t sonaSdpRead(const char *text, int32_t length, SonaSdp *sdp, int32_t *error_line);

/**
 * @brief Makes a session configuration for the stream an SDP record describes:
 *        its first format Sona carries (comfort noise aside) with its payload
 *        type, the comfort-noise type, and the SRTP suite and key.
 *
 * A host receiving what the peer's SDP describes makes a receiving session;
 * one answering with its own stream makes a sending one (with its own key).
 * @param sdp the description; only read.
 * @param direction #SONA_RTP_SEND or #SONA_RTP_RECEIVE.
 * @param config filled on success, from sonaRtpInitConfig() on.
 * @return 1; 0 when no format is one Sona carries.
 */
SONA_API int32_t sonaSdpConfig(const SonaSdp *sdp, int32_t direction, SonaRtpConfig *config);

/**
 * @brief Maps every payload type of an SDP record that Sona carries in a
 *        receiving session (sonaRtpSetPayloadType()).
 * @param sdp the description; only read.
 * @param session a receiving session.
 * @return the number of types mapped; 0 also for a bad argument.
 */
SONA_API int32_t sonaSdpApply(const SonaSdp *sdp, SonaRtpSession *session);
/** @} */

#ifdef __cplusplus
}
#endif

#endif
