// Packet decoding: authentication, sequence handling, codec switching,
// decryption, the codec's frames, and silence packets with comfort noise.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec_table.hpp"
#include "comfort_noise.hpp"
#include "conceal.hpp"
#include "packet/protect.hpp"
#include "packet/shape.hpp"
#include "sona.h"
#include "states.hpp"

namespace {

using sona::packet::Protection;
using sona::packet::View;

// Sequence numbers at most this far ahead of the last accepted one count as
// in order across the 16-bit wrap; a backward jump beyond it restarts the stream.
constexpr int32_t kSequenceWindow = 3000;

// Applies the sequence rules; false when the packet is to be dropped. A gap
// the host has filled with as many concealment calls as packets are missing
// keeps the codec state, which the concealment carried on.
[[gnu::noinline]] bool accept_sequence(SonaDecState &dec, uint16_t s) {
    const uint16_t q = dec.last_sequence;
    const int32_t ahead = static_cast<uint16_t>(s - q);
    const int32_t concealed = dec.concealed_packets;
    dec.concealed_packets = 0;
    if (ahead <= kSequenceWindow) {
        if (ahead > 1 && ahead - 1 != concealed) sonaResetDecoderCodec(&dec);  // packets were lost
        dec.last_sequence = s;
        return true;
    }
    if (s < q) {  // late packet
        if (q - s > kSequenceWindow) {
            sonaResetDecoderCodec(&dec);
            dec.last_sequence = 0;
        }
        return false;
    }
    sonaResetDecoderCodec(&dec);  // far ahead
    dec.last_sequence = s;
    return true;
}

// The samples a silence payload stands for, or 0 when it is refused.
int32_t silence_count(const uint8_t *payload, int32_t p, int32_t capacity) {
    if (p < 2) return 0;
    const int32_t m = static_cast<int16_t>(sona::get_be16(payload));
    return m > 0 && capacity >= m ? m : 0;
}

[[gnu::noinline]] int32_t decode_silence(SonaDecState &dec, const uint8_t *payload, int32_t p,
                                         int16_t *samples, int32_t capacity) {
    const int32_t m = silence_count(payload, p, capacity);
    if (settings_of(dec).silence)
        sona::comfort_noise(dec, samples, m);
    else
        std::fill_n(samples, m, int16_t{0});
    return m;
}

// Whether the codec's payload of p bytes fits the caller's buffer, checked
// before anything is decrypted or decoded.
bool fits(const sona::CodecDescriptor &codec, int32_t p, int32_t capacity) {
    const int64_t room = codec.decode_room(p);
    return room >= 0 && capacity >= room;
}

// Decodes the payload of an accepted packet; a classic key decrypts it first.
int32_t decode_payload(SonaDecState &dec, uint8_t c, uint8_t *payload, int32_t p, int16_t *samples,
                       int32_t capacity, const SonaKey *classic_key) {
    if (c == SONA_CODEC_SILENCE) return decode_silence(dec, payload, p, samples, capacity);
    if (c != dec.codec && !sonaSetDecoderCodec(c, &dec)) return 0;
    const sona::CodecDescriptor *codec = dec.descriptor;
    if (!codec || !fits(*codec, p, capacity)) return 0;

    if (classic_key) sona::packet::open_classic(payload, p, *classic_key);
    if (dec.concealed_samples) sona::resume_codec(dec);
    return codec->decode(dec.codec_state, payload, p, samples, capacity);
}

// A packet under a secure key. Whatever can refuse it is checked before it
// is opened, so that a refused packet changes nothing; its sender's replay
// window moves only for a packet that is decoded.
int32_t decode_secure(uint8_t *packet, int32_t length, int16_t *samples, int32_t capacity,
                      const SonaKey &key, SonaDecState &dec) {
    using namespace sona;
    View v;
    crypt::SecureHeader sh;
    if (!packet::parse(packet, length, Protection::secure, v) ||
        !crypt::check_window(dec.secure, packet::sender_of(packet), v.counter, sh))
        return 0;
    uint8_t *payload = packet + v.framing.header;
    const CodecDescriptor *codec = find_codec(v.codec);
    if (v.silence ? silence_count(payload, v.payload, capacity) == 0
                  : !codec || !fits(*codec, v.payload, capacity))
        return 0;
    if (!packet::open(packet, v, &key, dec.secure)) return 0;
    // A gap in the same sender's packets that the host filled with as many
    // concealment calls keeps the codec state, as with sequence numbers.
    const bool covered = sh.sender < dec.secure.known && sh.sender == dec.secure.current &&
                         sh.counter - dec.secure.senders[sh.sender].last - 1 ==
                             static_cast<uint32_t>(dec.concealed_packets);
    dec.concealed_packets = 0;
    accept(dec.secure, sh);
    if (sh.gap && !covered) sonaResetDecoderCodec(&dec);  // lost packets, or another sender
    dec.last_sequence = v.sequence;
    return decode_payload(dec, v.codec, payload, v.payload, samples, capacity, nullptr);
}

int32_t decode_packet(uint8_t *packet, int32_t length, int16_t *samples, int32_t capacity,
                      const SonaKey *key, SonaDecState &dec) {
    if (key && sona::crypt::is_secure(*key))
        return decode_secure(packet, length, samples, capacity, *key, dec);
    View v;
    if (!sona::packet::parse(packet, length, key ? Protection::classic : Protection::none, v) ||
        (key && !sona::packet::signed_with(packet, length, *key)))
        return 0;
    if (v.sequenced && !accept_sequence(dec, v.sequence)) return 0;
    return decode_payload(dec, v.codec, packet + v.framing.header, v.payload, samples, capacity,
                          key);
}

}  // namespace

extern "C" int32_t sonaPacketDecode(uint8_t *packet, int32_t length, int16_t *samples,
                                    int32_t capacity, const SonaKey *key, SonaDecState *dec) {
    if (!dec || !packet || !samples || length < sona::packet::kShortestPacket) return 0;
    const bool silence = (packet[0] & SONA_PACKET_CODEC_MASK) == SONA_CODEC_SILENCE;
    const int32_t n = decode_packet(packet, length, samples, capacity, key, *dec);
    if (n <= 0) return n;
    if (dec->concealed_samples) sona::end_loss(*dec, samples, n);
    // Codecs that conceal by repeating decoded sound keep it, silence included.
    if (dec->descriptor && dec->descriptor->conceals_from_history)
        sona::record(dec->history, samples, n);
    dec->last_count = n;
    dec->last_silence = silence;
    return n;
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
