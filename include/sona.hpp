/**
 * @file sona.hpp
 * @brief Header-only C++20 owners of the Sona records.
 *
 * Each owner is move-only and releases its record exactly once, in its
 * destructor or when it is reset or assigned. Methods take std::span
 * buffers, whose sizes become the counts and capacities of the C calls,
 * and report failure by their results, as the C functions do: nothing here
 * throws. An owner whose record could not be made (memory ran out) is
 * empty, which `operator bool` tells; the methods of an empty owner do
 * nothing and return 0 or false. The thread rules are those of the C
 * functions in sona.h: an owner belongs to one thread at a time.
 */
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error \
    "sona.hpp needs C++20 (std::span): compile with -std=c++20 or later, or use the C interface of sona.h"
#endif

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "sona.h"

/** @brief The C++ interface of Sona. */
namespace sona {

/** @brief Codec ids: what a packet's first byte names and an encoder is set to. */
enum class Codec : int32_t {
    none = 0,                                ///< No codec: nothing is encoded or decoded.
    lpc10 = SONA_CODEC_LPC10,                ///< LPC-10, 2400 bit/s.
    lpc = SONA_CODEC_LPC,                    ///< LPC, 4800 bit/s.
    gsm = SONA_CODEC_GSM,                    ///< GSM 06.10 full rate, 13200 bit/s.
    adpcm = SONA_CODEC_ADPCM,                ///< IMA ADPCM, 32000 bit/s.
    ulaw = SONA_CODEC_ULAW,                  ///< Mu-law, 64000 bit/s.
    openlpc_1400 = SONA_CODEC_OPENLPC_1400,  ///< OpenLPC, 1400 bit/s.
    openlpc_1800 = SONA_CODEC_OPENLPC_1800,  ///< OpenLPC, 1800 bit/s.
    celp_4500 = SONA_CODEC_CELP_4500,        ///< CELP, 4500 bit/s.
    celp_3000 = SONA_CODEC_CELP_3000,        ///< CELP, 3000 bit/s.
    celp_2300 = SONA_CODEC_CELP_2300,        ///< CELP, 2300 bit/s.
    vbr_lpc10 = SONA_CODEC_VBR_LPC10,        ///< Variable-rate LPC-10, up to 2400 bit/s.
    opus = SONA_CODEC_OPUS,                  ///< Opus, narrowband, 6000 to 40000 bit/s.
    codec2_3200 = SONA_CODEC_CODEC2_3200,    ///< Codec 2, 3200 bit/s.
    codec2_2400 = SONA_CODEC_CODEC2_2400,    ///< Codec 2, 2400 bit/s.
    codec2_1200 = SONA_CODEC_CODEC2_1200,    ///< Codec 2, 1200 bit/s.
    codec2_700c = SONA_CODEC_CODEC2_700C,    ///< Codec 2, 700 bit/s (mode 700C).
    silence = SONA_CODEC_SILENCE,            ///< Silence packets (only ever decoded).
};

/** @brief Hint ids: the settings sonaHint() and the per-state hints change. */
enum class Hint : int32_t {
    quality_high = SONA_HINT_QUALITY_HIGH,      ///< Full GSM and CELP searches (value ignored).
    quality_medium = SONA_HINT_QUALITY_MEDIUM,  ///< Faster, reduced searches (value ignored).
    quality_low = SONA_HINT_QUALITY_LOW,        ///< Fastest searches (value ignored).
    celp_search = SONA_HINT_CELP_SEARCH,        ///< CELP codebook search size, 32..256.
    sequence = SONA_HINT_SEQUENCE,              ///< Sequence numbers in packets: 1 on, 0 off.
    vox = SONA_HINT_VOX,                        ///< Voice activation: 1 on, 0 off.
    vox_level = SONA_HINT_VOX_LEVEL,            ///< Voice-activation level, 0..1000.
    vox_hangover = SONA_HINT_VOX_HANGOVER,      ///< Samples that count as voice after a loud block.
    silence = SONA_HINT_SILENCE,                ///< Silence packets and comfort noise: 1 on, 0 off.
    noise_level = SONA_HINT_NOISE_LEVEL,        ///< Comfort-noise level, 0..1000.
    opus_bit_rate = SONA_HINT_OPUS_BITRATE,     ///< Opus bit rate, 6000..40000 bit/s.
    opus_expected_loss =
        SONA_HINT_OPUS_EXPECTED_LOSS,             ///< Opus in-band redundancy for 0..30 % loss.
    opus_complexity = SONA_HINT_OPUS_COMPLEXITY,  ///< Opus encoder effort, 0..10.
};

/** @brief Implementation details of the owners. */
namespace detail {

/**
 * @brief A move-only owner of a C record released by @p Delete.
 * @tparam T the record type.
 * @tparam Delete the C function that releases a record; it accepts null.
 */
template <typename T, void (*Delete)(T *)>
class Handle {
public:
    /** @brief An empty owner. */
    Handle() = default;
    /**
     * @brief Takes ownership of a record.
     * @param p the record, or null for an empty owner.
     */
    explicit Handle(T *p) noexcept : p_(p) {}
    /**
     * @brief Takes the record of another owner.
     * @param o the owner given up; left empty.
     */
    Handle(Handle &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    /**
     * @brief Releases the owned record and takes the one of another owner.
     * @param o the owner given up; left empty.
     * @return this owner.
     */
    Handle &operator=(Handle &&o) noexcept {
        if (this != &o) reset(std::exchange(o.p_, nullptr));
        return *this;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    /** @brief Releases the owned record. */
    ~Handle() { reset(); }

    /** @brief True when the owner holds a record. */
    explicit operator bool() const noexcept { return p_ != nullptr; }
    /** @brief The record, for the C calls.
     *  @return the record, or null; ownership stays here. */
    [[nodiscard]] T *get() noexcept { return p_; }
    /** @brief The record, read-only, for the C calls.
     *  @return the record, or null; ownership stays here. */
    [[nodiscard]] const T *get() const noexcept { return p_; }
    /**
     * @brief Releases the owned record and takes ownership of another.
     * @param p the record to own, or null to be left empty.
     */
    void reset(T *p = nullptr) noexcept {
        if (p_) Delete(p_);
        p_ = p;
    }

private:
    T *p_ = nullptr;
};

/**
 * @brief The size of a span as a C count.
 * @param s the span.
 * @return its size, limited to INT32_MAX.
 */
template <typename T>
int32_t count_of(std::span<T> s) {
    return s.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s.size());
}

/**
 * @brief Bytes a cipher call may process.
 * @param in the input bytes.
 * @param out the output bytes.
 * @return as many as both hold.
 */
inline int32_t common(std::span<const uint8_t> in, std::span<uint8_t> out) {
    return count_of(in.first(std::min(in.size(), out.size())));
}

}  // namespace detail

/**
 * @brief A packet key: classic (sonacryptNewKey()) or secure (Key::secure()).
 *
 * The packet methods and the signature methods only read the key and may
 * be called from several threads at once; the stream methods advance the
 * key's stream position and belong to one thread at a time.
 */
class Key : public detail::Handle<SonaKey, sonacryptDeleteKey> {
public:
    /** @brief An empty key. */
    Key() = default;
    /**
     * @brief The classic key of a pass phrase and a salt (sonacryptNewKey());
     * empty when memory runs out.
     * @param passphrase zero-terminated pass phrase; the caller keeps it.
     * @param salt the 16 bytes both peers share, usually Salt::bytes().
     */
    Key(const char *passphrase, std::span<const uint8_t, 16> salt)
        : Handle(sonacryptNewKey(passphrase, salt.data())) {}
    /**
     * @brief The classic key of a pass phrase alone (no salt); empty when memory runs out.
     * @param passphrase zero-terminated pass phrase; the caller keeps it.
     */
    explicit Key(const char *passphrase) : Handle(sonacryptNewKey(passphrase, nullptr)) {}

    /**
     * @brief A secure key from a pass phrase and a fresh salt
     * (sonacryptNewSecureKey()).
     * @param passphrase zero-terminated pass phrase; the caller keeps it.
     * @param salt 16 bytes, fresh for every call or stream.
     * @return the key; empty for an empty pass phrase or when memory runs out.
     */
    [[nodiscard]] static Key secure(const char *passphrase, std::span<const uint8_t, 16> salt) {
        return Key(sonacryptNewSecureKey(passphrase, salt.data()));
    }
    /**
     * @brief A secure key from 32 key bytes the peers agreed
     * (sonacryptNewSecureKeyFromBytes()).
     * @param bytes 32 uniformly random key bytes; the caller keeps them.
     * @return the key; empty when memory runs out.
     */
    [[nodiscard]] static Key secure(std::span<const uint8_t, 32> bytes) {
        return Key(sonacryptNewSecureKeyFromBytes(bytes.data()));
    }
    /**
     * @brief Whether the key is a secure one (sonacryptKeyIsSecure()).
     * @return true for a secure key, false for a classic or empty one.
     */
    [[nodiscard]] bool is_secure() const noexcept { return sonacryptKeyIsSecure(get()) == 1; }
    /**
     * @brief Takes ownership of a key.
     * @param key a key made by any of the sonacryptNew calls, or null.
     */
    explicit Key(SonaKey *key) : Handle(key) {}

    /**
     * @brief Encrypts bytes independently of any earlier call (sonacryptEncryptPacket()).
     * @param in the bytes to encrypt; as many as both spans hold are processed.
     * @param out where the encrypted bytes go; may be the bytes of @p in.
     */
    void encrypt_packet(std::span<const uint8_t> in, std::span<uint8_t> out) const {
        sonacryptEncryptPacket(in.data(), out.data(), detail::common(in, out), get());
    }
    /**
     * @brief Reverses encrypt_packet() (sonacryptDecryptPacket()).
     * @param in the bytes to decrypt; as many as both spans hold are processed.
     * @param out where the decrypted bytes go; may be the bytes of @p in.
     */
    void decrypt_packet(std::span<const uint8_t> in, std::span<uint8_t> out) const {
        sonacryptDecryptPacket(in.data(), out.data(), detail::common(in, out), get());
    }
    /**
     * @brief Encrypts bytes as the continuation of this key's cipher stream
     * (sonacryptEncryptStream()).
     * @param in the bytes to encrypt; as many as both spans hold are processed.
     * @param out where the encrypted bytes go; may be the bytes of @p in.
     */
    void encrypt_stream(std::span<const uint8_t> in, std::span<uint8_t> out) {
        sonacryptEncryptStream(in.data(), out.data(), detail::common(in, out), get());
    }
    /**
     * @brief Decrypts bytes as the continuation of this key's cipher stream
     * (sonacryptDecryptStream()).
     * @param in the bytes to decrypt; as many as both spans hold are processed.
     * @param out where the decrypted bytes go; may be the bytes of @p in.
     */
    void decrypt_stream(std::span<const uint8_t> in, std::span<uint8_t> out) {
        sonacryptDecryptStream(in.data(), out.data(), detail::common(in, out), get());
    }
    /**
     * @brief Signs the first @p count bytes of @p packet, writing the 4-byte
     * signature after them (sonacryptSignPacket()).
     * @param packet the bytes to sign, with room for the signature.
     * @param count bytes to sign.
     * @return true when signed; false, with nothing written, when @p count is
     *         not positive or @p packet has no room for the 4 bytes.
     */
    [[nodiscard]] bool sign(std::span<uint8_t> packet, int32_t count) const {
        if (count <= 0 || packet.size() < static_cast<size_t>(count) + 4) return false;
        sonacryptSignPacket(packet.data(), count, get());
        return true;
    }
    /**
     * @brief Checks a signature sign() appended (sonacryptAuthenticatePacket()).
     * @param packet the signed bytes and their 4-byte signature.
     * @return true when the last 4 bytes are the signature of the bytes before them.
     */
    [[nodiscard]] bool authenticate(std::span<const uint8_t> packet) const {
        return sonacryptAuthenticatePacket(packet.data(), detail::count_of(packet), get()) == 1;
    }
};

/** @brief A fresh 16-byte salt (sonacryptNewSalt()), to be shared with the peer. */
class Salt : public detail::Handle<uint8_t, sonacryptDeleteSalt> {
public:
    /** @brief Makes a salt.
     *  @return a fresh salt; empty when memory runs out. */
    [[nodiscard]] static Salt make() { return Salt(sonacryptNewSalt()); }
    /** @brief The salt's bytes, to send to the peer and make keys with.
     *  @return the 16 bytes; the salt must not be empty. */
    [[nodiscard]] std::span<const uint8_t, 16> bytes() const {
        return std::span<const uint8_t, 16>(get(), 16);
    }

private:
    using Handle::Handle;
};

/** @brief A packet encoder (sonaNewEncState()). */
class Encoder : public detail::Handle<SonaEncState, sonaDeleteEncState> {
public:
    /** @brief Makes an encoder (sonaNewEncState()).
     *  @return a new encoder without a codec; empty when memory runs out. */
    [[nodiscard]] static Encoder make() { return Encoder(sonaNewEncState()); }
    /**
     * @brief Selects the codec of the next packets (sonaEncStateSetCodec()).
     * @param codec the codec.
     * @return the samples per block to pass to encode(), 0 when any count
     *         will do (mu-law, ADPCM, ids without a codec), or -1 when the
     *         codec state could not be made: the encoder then has no codec.
     */
    [[nodiscard]] int32_t set_codec(Codec codec) {
        return sonaEncStateSetCodec(get(), static_cast<int32_t>(codec));
    }
    /**
     * @brief Encodes @p samples into one packet (sonaPacketEncode()).
     * @param samples the block; samples beyond the last whole frame are dropped.
     * @param packet where the packet goes; its size is the capacity in bytes.
     * @param key null, or the key that encrypts and signs the packet.
     * @return the packet's length in bytes, or 0 when no packet was made.
     */
    [[nodiscard]] int32_t encode(std::span<const int16_t> samples, std::span<uint8_t> packet,
                                 const Key *key = nullptr) {
        return sonaPacketEncode(packet.data(), detail::count_of(samples), samples.data(),
                                detail::count_of(packet), key ? key->get() : nullptr, get());
    }
    /**
     * @brief Changes a setting of this encoder only (sonaEncStateHint()): from
     *        its first own hint on, the encoder reads a private copy of the
     *        settings and no longer follows sona::hint().
     * @param id the setting.
     * @param value the hint's value; the quality hints ignore it.
     */
    void hint(Hint id, int32_t value = 0) {
        sonaEncStateHint(get(), static_cast<int32_t>(id), value);
    }

private:
    using Handle::Handle;
};

/** @brief A packet decoder (sonaNewDecState()). */
class Decoder : public detail::Handle<SonaDecState, sonaDeleteDecState> {
public:
    /** @brief Makes a decoder (sonaNewDecState()).
     *  @return a new decoder without a codec; empty when memory runs out. */
    [[nodiscard]] static Decoder make() { return Decoder(sonaNewDecState()); }
    /**
     * @brief Decodes one packet (sonaPacketDecode()).
     * @param packet the packet's bytes. With a key the payload of an accepted
     *        packet is decrypted in place.
     * @param samples where the samples go; its size is the capacity in samples.
     * @param key null, or the key the packet must be signed with.
     * @return the number of samples written, or 0.
     */
    [[nodiscard]] int32_t decode(std::span<uint8_t> packet, std::span<int16_t> samples,
                                 const Key *key = nullptr) {
        return sonaPacketDecode(packet.data(), detail::count_of(packet), samples.data(),
                                detail::count_of(samples), key ? key->get() : nullptr, get());
    }
    /**
     * @brief Stands in for one lost packet (sonaPacketConceal()): samples that
     *        carry on the sound of the packets decoded before, fading over
     *        consecutive losses.
     * @param samples where the samples go; its size is the capacity in samples.
     * @return the number of samples written (as many as the last packet gave),
     *         or 0 before the first packet decoded.
     */
    [[nodiscard]] int32_t conceal(std::span<int16_t> samples) {
        return sonaPacketConceal(samples.data(), detail::count_of(samples), get());
    }
    /** @brief The codec of the packets being decoded (sonaDecStateGetCodec()).
     *  @return the codec of the last packet that switched the decoder; Codec::none at first. */
    [[nodiscard]] Codec codec() const { return static_cast<Codec>(sonaDecStateGetCodec(get())); }
    /**
     * @brief Switches to a codec with a fresh codec state (sonaSetDecoderCodec()).
     * @param codec the codec.
     * @return true; false when the codec state could not be made: the decoder
     *         then has no codec.
     */
    [[nodiscard]] bool set_codec(Codec codec) {
        return sonaSetDecoderCodec(static_cast<int32_t>(codec), get()) == 1;
    }
    /** @brief Starts the current codec afresh, as after a lost packet (sonaResetDecoderCodec()). */
    void reset_codec() { sonaResetDecoderCodec(get()); }
    /**
     * @brief Changes a setting of this decoder only (sonaDecStateHint()): from
     *        its first own hint on, the decoder reads a private copy of the
     *        settings, with a comfort-noise generator of its own.
     * @param id the setting.
     * @param value the hint's value; the quality hints ignore it.
     */
    void hint(Hint id, int32_t value = 0) {
        sonaDecStateHint(get(), static_cast<int32_t>(id), value);
    }

private:
    using Handle::Handle;
};

/** @brief A voice activation detector of the host's own (sonaNewVOX()). */
class Vox : public detail::Handle<SonaVox, sonaDeleteVOX> {
public:
    /** @brief An empty detector. */
    Vox() = default;
    /**
     * @brief A detector; empty when memory runs out.
     * @param hangover samples that still count as voice after the last loud block.
     * @param level sensitivity on a 0 to 1000 scale (300: threshold 1448).
     */
    Vox(int32_t hangover, int32_t level) : Handle(sonaNewVOX(hangover, level)) {}
    /**
     * @brief Decides whether a block is voice (sonaVOX()).
     * @param samples the block.
     * @return true for voice, false for silence.
     */
    [[nodiscard]] bool is_voice(std::span<const int16_t> samples) {
        return sonaVOX(get(), samples.data(), detail::count_of(samples)) == 1;
    }
};

/** @brief An automatic gain control (sonaNewAGC()). */
class Agc : public detail::Handle<SonaAgc, sonaDeleteAGC> {
public:
    /** @brief An empty gain control. */
    Agc() = default;
    /**
     * @brief A gain control; empty when memory runs out.
     * @param level wanted peak as a fraction of full scale, clamped to 0.5 to 1.0.
     */
    explicit Agc(float level) : Handle(sonaNewAGC(level)) {}
    /**
     * @brief Scales samples in place (sonaAGC()).
     * @param samples the block, overwritten with the scaled samples.
     */
    void process(std::span<int16_t> samples) {
        sonaAGC(get(), samples.data(), detail::count_of(samples));
    }
};

/** @brief A sample-rate converter between two integer rates (sonaNewRate()). */
class RateConverter : public detail::Handle<SonaRate, sonaDeleteRate> {
public:
    /** @brief An empty converter. */
    RateConverter() = default;
    /**
     * @brief A converter; empty when a rate is not positive or memory runs out.
     * @param in_rate input rate, samples per second.
     * @param out_rate output rate, samples per second.
     */
    RateConverter(int32_t in_rate, int32_t out_rate) : Handle(sonaNewRate(in_rate, out_rate)) {}

    /** @brief What one flow() call did. */
    struct Flow {
        int32_t consumed;  ///< Input samples consumed.
        int32_t written;   ///< Output samples written.
    };
    /**
     * @brief Converts as much input as fits into the output (sonaRateFlow()).
     * @param in the input samples.
     * @param out where the output samples go.
     * @return the samples consumed and written; an empty converter consumes
     *         and writes nothing.
     */
    [[nodiscard]] Flow flow(std::span<const int16_t> in, std::span<int16_t> out) {
        Flow f{detail::count_of(in), detail::count_of(out)};
        sonaRateFlow(get(), in.data(), out.data(), &f.consumed, &f.written);
        return f;
    }
};

/**
 * @brief An adaptive playout buffer in front of a decoder (sonaNewPlayout(),
 *        sonaNewPlayoutAtRate()).
 *
 * Borrows the decoder and key, which must outlive it; one thread at a time.
 */
class Playout : public detail::Handle<SonaPlayout, sonaDeletePlayout> {
public:
    /** @brief An empty buffer. */
    Playout() = default;
    /**
     * @brief A buffer that decodes with @p decoder; empty when the decoder is
     *        empty or memory runs out.
     * @param decoder the decoder, borrowed.
     * @param key null, or the key packets must be signed with, borrowed.
     */
    explicit Playout(Decoder &decoder, const Key *key = nullptr)
        : Handle(sonaNewPlayout(decoder.get(), key ? key->get() : nullptr)) {}
    /**
     * @brief A buffer that decodes with @p decoder and writes audio at
     *        @p rate samples/s, converting what is decoded at another rate
     *        (sonaNewPlayoutAtRate()); empty when the decoder is empty, the
     *        rate is not 8000, 16000, 24000 or 48000, or memory runs out.
     * @param decoder the decoder, borrowed.
     * @param key null, or the key packets must be signed with, borrowed.
     * @param rate samples per second of the audio read() writes.
     */
    Playout(Decoder &decoder, const Key *key, int32_t rate)
        : Handle(sonaNewPlayoutAtRate(decoder.get(), key ? key->get() : nullptr, rate)) {}
    /**
     * @brief Copies an arriving packet in (sonaPlayoutPut()).
     * @param packet the packet's bytes.
     * @param arrival_ms its arrival on the host's monotonic clock, in ms.
     * @return true when it was taken; false when it was refused (forged,
     *         damaged, too long, a duplicate, too late, no room, or an empty
     *         buffer).
     */
    bool put(std::span<const uint8_t> packet, int64_t arrival_ms) {
        return sonaPlayoutPut(get(), packet.data(), detail::count_of(packet), arrival_ms) == 1;
    }
    /**
     * @brief Writes the next samples to play (sonaPlayoutGet()).
     * @param samples where they go: all of it is written, 1 to 32000 samples
     *        at the buffer's rate.
     * @param now_ms when the first of them plays, in ms on the clock of put().
     * @return false (nothing written) for a bad size or an empty buffer.
     */
    bool read(std::span<int16_t> samples, int64_t now_ms) {
        return sonaPlayoutGet(get(), samples.data(), detail::count_of(samples), now_ms) > 0;
    }
    /** @brief The buffer's counters (sonaPlayoutGetStats()).
     *  @return the counters; zeros for an empty owner. */
    [[nodiscard]] SonaPlayoutStats stats() const {
        SonaPlayoutStats s{};
        sonaPlayoutGetStats(get(), &s);
        return s;
    }
};

/**
 * @brief Tells whether bytes have the shape of a packet (sonaPacketIsVoice()).
 * @param packet the bytes.
 * @return true when their length fits the codec the first byte names.
 */
[[nodiscard]] inline bool packet_is_voice(std::span<const uint8_t> packet) {
    return sonaPacketIsVoice(packet.data(), detail::count_of(packet)) == 1;
}

/**
 * @brief Changes a process-wide setting (sonaHint()), read by every encoder
 *        and decoder without settings of its own.
 * @param id the setting.
 * @param value the hint's value; the quality hints ignore it.
 */
inline void hint(Hint id, int32_t value = 0) { sonaHint(static_cast<int32_t>(id), value); }

/**
 * @brief Mixes the inputs into @p out with saturation (sonaMix()).
 * @param out where out.size() mixed samples go.
 * @param inputs blocks of samples, each holding at least out.size() samples.
 */
inline void mix(std::span<int16_t> out, std::span<const int16_t *const> inputs) {
    sonaMix(out.data(), inputs.data(), detail::count_of(inputs), detail::count_of(out));
}

}  // namespace sona

#if __has_include("sona_rtp.h")
#include "sona_rtp.h"

namespace sona {

/**
 * @brief One direction of an RTP or SRTP stream (sonaNewRtpSession()).
 *
 * The converting methods return the status of the C calls; an empty owner
 * refuses every packet with #SONA_RTP_BAD_ARGUMENT.
 */
class RtpSession : public detail::Handle<SonaRtpSession, sonaDeleteRtpSession> {
public:
    /** @brief What a converting call did. */
    struct Result {
        SonaRtpStatus status;  ///< #SONA_RTP_OK, or why the packet was refused.
        int32_t length;        ///< Bytes written on success (0 for a silence that only
                               ///< moved the timestamp); 0 otherwise.
    };
    /** @brief An empty session. */
    RtpSession() = default;
    /**
     * @brief A session; empty for a bad configuration or key, or when memory runs out.
     * @param config the configuration, made with sonaRtpInitConfig().
     */
    explicit RtpSession(const SonaRtpConfig &config) : Handle(sonaNewRtpSession(&config)) {}
    /**
     * @brief Converts a Sona packet into RTP or SRTP (sonaRtpFromSona()).
     * @param packet the Sona packet.
     * @param now_us when it is sent, in microseconds.
     * @param rtp where the RTP packet goes.
     * @return the status and the RTP packet's length.
     */
    [[nodiscard]] Result from_sona(std::span<const uint8_t> packet, int64_t now_us,
                                   std::span<uint8_t> rtp) {
        Result r{SONA_RTP_OK, 0};
        r.status = sonaRtpFromSona(get(), packet.data(), detail::count_of(packet), now_us,
                                   rtp.data(), detail::count_of(rtp), &r.length);
        if (r.status != SONA_RTP_OK) r.length = 0;
        return r;
    }
    /**
     * @brief Converts an RTP or SRTP packet into a Sona packet (sonaRtpToSona()).
     * @param rtp the packet as it arrived.
     * @param arrival_us when it arrived, in microseconds.
     * @param packet where the Sona packet goes.
     * @param info filled on success when not null.
     * @return the status and the Sona packet's length.
     */
    [[nodiscard]] Result to_sona(std::span<const uint8_t> rtp, int64_t arrival_us,
                                 std::span<uint8_t> packet, SonaRtpPacketInfo *info = nullptr) {
        Result r{SONA_RTP_OK, 0};
        r.status = sonaRtpToSona(get(), rtp.data(), detail::count_of(rtp), arrival_us,
                                 packet.data(), detail::count_of(packet), &r.length, info);
        if (r.status != SONA_RTP_OK) r.length = 0;
        return r;
    }
    /**
     * @brief Moves the timestamp over samples that made no packet (sonaRtpSkip()).
     * @param samples the samples, at the rate of the session's codec.
     */
    void skip(int32_t samples) { sonaRtpSkip(get(), samples); }
    /**
     * @brief Maps a payload type to a codec (sonaRtpSetPayloadType()).
     * @param payload_type 0 to 127.
     * @param codec the codec, Codec::silence for comfort noise, Codec::none to unmap.
     * @return false for a bad argument or a sending session.
     */
    bool set_payload_type(int32_t payload_type, Codec codec) {
        return sonaRtpSetPayloadType(get(), payload_type, static_cast<int32_t>(codec)) == 1;
    }
    /** @brief The session's own SSRC (sonaRtpSessionSsrc()).
     *  @return the SSRC; 0 for an empty owner. */
    [[nodiscard]] uint32_t ssrc() const { return sonaRtpSessionSsrc(get()); }
    /**
     * @brief Writes an RTCP report from this sending session (sonaRtcpWrite()).
     * @param receiver the receiving session whose stream the report block is
     *        about, or null for none.
     * @param stats a playout buffer's counters for the loss, or null.
     * @param now_us the time now, in microseconds.
     * @param rtcp where the packet goes.
     * @return the status and the packet's length.
     */
    [[nodiscard]] Result write_report(RtpSession *receiver, const SonaPlayoutStats *stats,
                                      int64_t now_us, std::span<uint8_t> rtcp) {
        Result r{SONA_RTP_OK, 0};
        r.status = sonaRtcpWrite(get(), receiver ? receiver->get() : nullptr, stats, now_us,
                                 rtcp.data(), detail::count_of(rtcp), &r.length);
        if (r.status != SONA_RTP_OK) r.length = 0;
        return r;
    }
    /**
     * @brief Reads the peer's RTCP packet into this receiving session (sonaRtcpRead()).
     * @param sender our sending session, whose report block is wanted, or null.
     * @param rtcp the packet as it arrived.
     * @param now_us when it arrived, in microseconds.
     * @param info filled on success when not null.
     * @return #SONA_RTP_OK, or why the packet was refused.
     */
    [[nodiscard]] SonaRtpStatus read_report(const RtpSession *sender, std::span<const uint8_t> rtcp,
                                            int64_t now_us, SonaRtcpInfo *info = nullptr) {
        return sonaRtcpRead(get(), sender ? sender->get() : nullptr, rtcp.data(),
                            detail::count_of(rtcp), now_us, info);
    }
};

}  // namespace sona
#endif
