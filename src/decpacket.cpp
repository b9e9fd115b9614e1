// Packet decoding: the decoder's stages, sonaPacketDecode over them, the
// shape check and the packet overhead.
#include <algorithm>

#include "codec_table.hpp"
#include "comfort_noise.hpp"
#include "conceal.hpp"
#include "decoder_stages.hpp"
#include "packet/protect.hpp"
#include "packet/shape.hpp"
#include "states.hpp"

namespace sona::decoder {
namespace {

using packet::Protection;

constexpr int32_t kSequenceWindow = SONA_SEQUENCE_WINDOW;

// The sequence rule: numbers up to the window ahead of the last accepted
// one (across the 16-bit wrap) are in order, as is any further ahead; a gap
// the host filled with as many concealment calls as packets are missing
// keeps the codec state, which the concealment carried on.
Order order_of(const SonaDecState &dec, uint16_t s) {
    const uint16_t q = dec.last_sequence;
    const int32_t ahead = static_cast<uint16_t>(s - q);
    if (ahead <= kSequenceWindow)
        return ahead > 1 && ahead - 1 != dec.concealed_packets ? Order::gap : Order::next;
    if (s < q) return q - s > kSequenceWindow ? Order::restart : Order::late;
    return Order::gap;  // far ahead
}

// The samples a silence payload stands for; 0 when it stands for none.
int32_t silence_count(const uint8_t *payload, int32_t p) {
    if (p < packet::kSilencePayloadBytes) return 0;
    return std::max<int32_t>(static_cast<int16_t>(get_be16(payload)), 0);
}

// The sequence rule of a packet without a secure key: LATE, or
// SEQUENCE_RESET for one so far behind that the rule starts afresh (which
// it does here).
[[gnu::always_inline]] inline int32_t check_sequence(SonaDecState &dec, Checked &c) {
    if (c.view.protection == Protection::secure || !c.view.sequenced) return SONA_ERROR_NONE;
    c.order = order_of(dec, c.view.sequence);
    if (c.order == Order::late) return SONA_ERROR_LATE;
    if (c.order != Order::restart) return SONA_ERROR_NONE;
    sonaResetDecoderCodec(&dec);
    dec.last_sequence = 0;
    dec.concealed_packets = 0;
    return SONA_ERROR_SEQUENCE_RESET;
}

// Takes an opened packet into the decoder's sequence state, starting the
// codec state afresh after lost packets the host did not conceal.
[[gnu::always_inline]] inline void take(SonaDecState &dec, const Checked &c) {
    const packet::View &v = c.view;
    bool reset = false;
    if (v.protection == Protection::secure) {
        const int64_t missing = crypt::follow(dec.secure, c.secure);
        reset = missing != 0 && missing != dec.concealed_packets;
    } else if (v.sequenced) {
        reset = c.order == Order::gap;
    } else {
        return;
    }
    dec.concealed_packets = 0;
    if (reset) sonaResetDecoderCodec(&dec);
    dec.last_sequence = v.sequence;
}

// Decodes a taken packet's opened payload (switching codec when it names
// another) and joins it to a concealed stretch before it.
[[gnu::always_inline]] inline int32_t decode(SonaDecState &dec, const packet::View &v,
                                             uint8_t *payload, int16_t *samples, int32_t capacity,
                                             int32_t &error) {
    int32_t n = 0;
    if (v.silence) {
        n = silence_count(payload, v.payload);
        play_silence(dec, samples, n);
    } else {
        if (v.codec != dec.codec && !sonaSetDecoderCodec(v.codec, &dec)) {
            error = SONA_ERROR_NO_MEMORY;
            return 0;
        }
        const CodecDescriptor *codec = dec.descriptor;
        if (dec.concealed_samples) resume_codec(dec);
        n = codec->decode(dec.codec_state, payload, v.payload, samples, capacity);
    }
    if (n <= 0) {
        error = SONA_ERROR_MALFORMED;
        return 0;
    }
    if (dec.concealed_samples) end_loss(dec, samples, n);
    // Codecs that conceal by repeating decoded sound keep it, silence included.
    if (dec.descriptor && dec.descriptor->conceals_from_history) record(dec.history, samples, n);
    dec.last_count = n;
    dec.last_silence = v.silence;
    error = SONA_ERROR_NONE;
    return n;
}

[[gnu::always_inline]] inline int32_t payload_error(const SonaDecState &dec, const packet::View &v,
                                                    const uint8_t *payload, int32_t capacity,
                                                    int64_t &room) {
    if (v.silence) {
        room = silence_count(payload, v.payload);
        if (room == 0) return SONA_ERROR_MALFORMED;
    } else {
        // The decoder's own codec, or the one the packet switches to.
        const CodecDescriptor *codec =
            v.codec == dec.codec && dec.descriptor ? dec.descriptor : find_codec(v.codec);
        if (!codec)
            return is_library_codec(v.codec) ? SONA_ERROR_CODEC_NOT_BUILT
                                             : SONA_ERROR_UNKNOWN_CODEC;
        room = codec->decode_room(v.payload);
        if (room < 0) return SONA_ERROR_MALFORMED;
    }
    return capacity >= room ? SONA_ERROR_NONE : SONA_ERROR_NO_ROOM;
}

// The stages from the sequence rule on; `Opened`: the payload was opened,
// and a secure packet marked, when it arrived.
template <bool Opened>
[[gnu::always_inline]] inline int32_t accept_and_decode(SonaDecState &dec, Checked &c,
                                                        uint8_t *packet, const SonaKey *key,
                                                        int16_t *samples, int32_t capacity) {
    int32_t error = check_sequence(dec, c);
    uint8_t *payload = packet + c.view.framing.header;
    int64_t room = 0;
    if (error == SONA_ERROR_NONE) error = payload_error(dec, c.view, payload, capacity, room);
    // An authentic packet of no codec leaves the decoder without one.
    if ((error == SONA_ERROR_UNKNOWN_CODEC || error == SONA_ERROR_CODEC_NOT_BUILT) &&
        (Opened || c.view.protection != Protection::secure))
        sonaSetDecoderCodec(c.view.codec, &dec);
    if (!Opened && error == SONA_ERROR_NONE && key) error = open(dec, packet, c, key);
    int32_t n = 0;
    if (error == SONA_ERROR_NONE) {
        take(dec, c);
        n = decode(dec, c.view, payload, samples, capacity, error);
    }
    dec.last_error = error;
    return n;
}

[[gnu::always_inline]] inline int32_t authentic(const SonaDecState &dec, const uint8_t *packet,
                                                int32_t length, const SonaKey *key, Checked &c) {
    const Protection p = packet::protection_of(key);
    packet::View &v = c.view;
    if (!packet::parse(packet, length, p, v)) {
        // Without the key's flags the packet was not made with the key.
        const bool flagged =
            length < packet::kShortestPacket ||
            (p == Protection::secure ? (packet[0] & packet::kSecureFlags) == packet::kSecureFlags
                                     : (packet[0] & SONA_PACKET_SIGNED) != 0);
        return flagged ? SONA_ERROR_MALFORMED : SONA_ERROR_FORGED;
    }
    if (p == Protection::classic && !packet::signed_with(packet, length, *key))
        return SONA_ERROR_FORGED;
    if (p == Protection::secure)
        return crypt::check_window(dec.secure, packet::sender_of(packet), v.counter, c.secure);
    return SONA_ERROR_NONE;
}

}  // namespace

int32_t authenticate(const SonaDecState &dec, const uint8_t *packet, int32_t length,
                     const SonaKey *key, Checked &c) {
    return authentic(dec, packet, length, key, c);
}

int32_t check_payload(const SonaDecState &dec, const packet::View &v, const uint8_t *payload,
                      int32_t capacity, int64_t &room) {
    return payload_error(dec, v, payload, capacity, room);
}

int32_t open(SonaDecState &dec, uint8_t *packet, const Checked &c, const SonaKey *key) {
    if (!packet::open(packet, c.view, key, dec.secure)) return SONA_ERROR_FORGED;
    if (c.view.protection == Protection::secure) crypt::mark(dec.secure, c.secure);
    return SONA_ERROR_NONE;
}

int32_t decode_opened(SonaDecState &dec, Checked &c, uint8_t *packet, int16_t *samples,
                      int32_t capacity) {
    return accept_and_decode<true>(dec, c, packet, nullptr, samples, capacity);
}

int32_t recover(SonaDecState &dec, uint8_t codec, const uint8_t *payload, int32_t length,
                int16_t *out, int32_t count) {
    const CodecDescriptor *ops = dec.descriptor;
    if (!ops || !ops->recover || !dec.codec_state || codec != dec.codec) return 0;
    const int32_t n = ops->recover(dec.codec_state, payload, length, out, count);
    if (n > 0) count_concealed(dec);
    return n;
}

void play_silence(SonaDecState &dec, int16_t *samples, int32_t n) {
    if (settings_of(dec).silence)
        comfort_noise(dec, samples, n);
    else
        std::fill_n(samples, n, int16_t{0});
}

}  // namespace sona::decoder

extern "C" int32_t sonaPacketDecode(uint8_t *packet, int32_t length, int16_t *samples,
                                    int32_t capacity, const SonaKey *key, SonaDecState *dec) {
    if (!dec) return 0;
    if (!packet || !samples) {
        dec->last_error = SONA_ERROR_BAD_ARGUMENT;
        return 0;
    }
    sona::decoder::Checked c;
    const int32_t error = sona::decoder::authentic(*dec, packet, length, key, c);
    if (error != SONA_ERROR_NONE) {
        dec->last_error = error;
        return 0;
    }
    return sona::decoder::accept_and_decode<false>(*dec, c, packet, key, samples, capacity);
}

extern "C" int32_t sonaDecStateLastError(const SonaDecState *dec) {
    return dec ? dec->last_error : SONA_ERROR_BAD_ARGUMENT;
}

extern "C" int32_t sonaPacketIsVoice(const uint8_t *packet, int32_t length) {
    if (!packet || length <= 2) return 0;
    return sona::packet::has_voice_shape(packet, length) ? 1 : 0;
}

extern "C" int32_t sonaPacketOverhead(const SonaKey *key, int32_t use_sequence) {
    const sona::packet::Framing f =
        sona::packet::framing(sona::packet::protection_of(key), use_sequence != 0);
    return f.header + f.trailer;
}
