// Header-only C++ owners of the Sona records. Each owner is move-only and
// releases its record once; methods take std::span buffers and report
// failure by their results, as the C functions do. No exceptions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "sona.h"

namespace sona {

namespace detail {

// A move-only owner of a C record released by Delete.
template <typename T, void (*Delete)(T *)>
class Handle {
public:
    Handle() = default;
    explicit Handle(T *p) noexcept : p_(p) {}
    Handle(Handle &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Handle &operator=(Handle &&o) noexcept {
        if (this != &o) reset(std::exchange(o.p_, nullptr));
        return *this;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { reset(); }

    explicit operator bool() const noexcept { return p_ != nullptr; }
    T *get() const noexcept { return p_; }
    void reset(T *p = nullptr) noexcept {
        if (p_) Delete(p_);
        p_ = p;
    }

private:
    T *p_ = nullptr;
};

template <typename T>
int32_t count_of(std::span<T> s) {
    return s.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s.size());
}

// Bytes a cipher call may process: what both buffers hold.
inline int32_t common(std::span<const uint8_t> in, std::span<uint8_t> out) {
    return count_of(in.first(std::min(in.size(), out.size())));
}

}  // namespace detail

class Key : public detail::Handle<SonaKey, sonacryptDeleteKey> {
public:
    Key() = default;
    Key(const char *passphrase, std::span<const uint8_t, 16> salt)
        : Handle(sonacryptNewKey(passphrase, salt.data())) {}
    explicit Key(const char *passphrase) : Handle(sonacryptNewKey(passphrase, nullptr)) {}

    void encrypt_packet(std::span<const uint8_t> in, std::span<uint8_t> out) const {
        sonacryptEncryptPacket(in.data(), out.data(), detail::common(in, out), get());
    }
    void decrypt_packet(std::span<const uint8_t> in, std::span<uint8_t> out) const {
        sonacryptDecryptPacket(in.data(), out.data(), detail::common(in, out), get());
    }
    void encrypt_stream(std::span<const uint8_t> in, std::span<uint8_t> out) {
        sonacryptEncryptStream(in.data(), out.data(), detail::common(in, out), get());
    }
    void decrypt_stream(std::span<const uint8_t> in, std::span<uint8_t> out) {
        sonacryptDecryptStream(in.data(), out.data(), detail::common(in, out), get());
    }
    // Signs the first `count` bytes of `packet`, writing 4 bytes after them;
    // false (nothing written) when the buffer has no room for them.
    bool sign(std::span<uint8_t> packet, int32_t count) const {
        if (count <= 0 || packet.size() < static_cast<size_t>(count) + 4) return false;
        sonacryptSignPacket(packet.data(), count, get());
        return true;
    }
    bool authenticate(std::span<const uint8_t> packet) const {
        return sonacryptAuthenticatePacket(packet.data(), detail::count_of(packet), get()) == 1;
    }
};

class Salt : public detail::Handle<uint8_t, sonacryptDeleteSalt> {
public:
    // A fresh salt; check it with operator bool.
    static Salt make() { return Salt(sonacryptNewSalt()); }
    std::span<const uint8_t, 16> bytes() const { return std::span<const uint8_t, 16>(get(), 16); }

private:
    using Handle::Handle;
};

class Encoder : public detail::Handle<SonaEncState, sonaDeleteEncState> {
public:
    static Encoder make() { return Encoder(sonaNewEncState()); }
    // Samples per frame, 0 for any block length, -1 on failure.
    int32_t set_codec(int32_t codec) { return sonaEncStateSetCodec(get(), codec); }
    // Length of the packet written into `packet`, or 0 when none was produced.
    int32_t encode(std::span<const int16_t> samples, std::span<uint8_t> packet,
                   const Key *key = nullptr) {
        return sonaPacketEncode(packet.data(), detail::count_of(samples), samples.data(),
                                detail::count_of(packet), key ? key->get() : nullptr, get());
    }

private:
    using Handle::Handle;
};

class Decoder : public detail::Handle<SonaDecState, sonaDeleteDecState> {
public:
    static Decoder make() { return Decoder(sonaNewDecState()); }
    // Samples written into `samples`, or 0. With a key the packet is
    // decrypted in place.
    int32_t decode(std::span<uint8_t> packet, std::span<int16_t> samples,
                   const Key *key = nullptr) {
        return sonaPacketDecode(packet.data(), detail::count_of(packet), samples.data(),
                                detail::count_of(samples), key ? key->get() : nullptr, get());
    }
    int32_t codec() const { return sonaDecStateGetCodec(get()); }
    bool set_codec(int32_t codec) { return sonaSetDecoderCodec(codec, get()) == 1; }
    void reset_codec() { sonaResetDecoderCodec(get()); }

private:
    using Handle::Handle;
};

class Vox : public detail::Handle<SonaVox, sonaDeleteVOX> {
public:
    Vox() = default;
    Vox(int32_t hangover, int32_t level) : Handle(sonaNewVOX(hangover, level)) {}
    bool is_voice(std::span<const int16_t> samples) {
        return sonaVOX(get(), samples.data(), detail::count_of(samples)) == 1;
    }
};

class Agc : public detail::Handle<SonaAgc, sonaDeleteAGC> {
public:
    Agc() = default;
    explicit Agc(float level) : Handle(sonaNewAGC(level)) {}
    void process(std::span<int16_t> samples) {
        sonaAGC(get(), samples.data(), detail::count_of(samples));
    }
};

class RateConverter : public detail::Handle<SonaRate, sonaDeleteRate> {
public:
    RateConverter() = default;
    RateConverter(int32_t in_rate, int32_t out_rate) : Handle(sonaNewRate(in_rate, out_rate)) {}

    struct Flow {
        int32_t consumed;
        int32_t written;
    };
    Flow flow(std::span<const int16_t> in, std::span<int16_t> out) {
        Flow f{detail::count_of(in), detail::count_of(out)};
        sonaRateFlow(get(), in.data(), out.data(), &f.consumed, &f.written);
        return f;
    }
};

inline int32_t packet_is_voice(std::span<const uint8_t> packet) {
    return sonaPacketIsVoice(packet.data(), detail::count_of(packet));
}

inline void hint(int32_t id, int32_t value = 0) { sonaHint(id, value); }

// Mixes the inputs into `out`; each input must hold at least out.size() samples.
inline void mix(std::span<int16_t> out, std::span<const int16_t *const> inputs) {
    sonaMix(out.data(), inputs.data(), detail::count_of(inputs), detail::count_of(out));
}

}  // namespace sona
