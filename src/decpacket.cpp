// Packet decoding: authentication, sequence handling, codec switching,
// decryption, the codec's frames, and silence packets with comfort noise.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec_table.hpp"
#include "packet_format.hpp"
#include "sona.h"
#include "sona_codecs.h"
#include "states.hpp"

namespace {

using sona::kSignatureBytes;

// Sequence numbers at most this far ahead of the last accepted one count as
// in order across the 16-bit wrap; a backward jump beyond it restarts the stream.
constexpr int32_t kSequenceWindow = 3000;

// Comfort-noise generator shared by the decoders of a thread.
thread_local uint16_t noise_seed = 0xFFFF;

void comfort_noise(int16_t *out, int32_t m) {
    const int64_t a = std::clamp(sona_state.noise_level, 0, 32767);
    uint32_t x = noise_seed;
    for (int32_t i = 0; i < m; ++i) {
        const uint32_t feedback = ((x >> 1) ^ (x >> 2)) & 1;
        x = (x >> 1) | (feedback << 15);
        out[i] = static_cast<int16_t>((a * (static_cast<int64_t>(x) - 32767)) >> 15);
    }
    noise_seed = static_cast<uint16_t>(x);
}

// Applies the sequence rules; false when the packet is to be dropped.
[[gnu::noinline]] bool accept_sequence(SonaDecState &dec, uint16_t s) {
    const uint16_t q = dec.last_sequence;
    const int32_t ahead = static_cast<uint16_t>(s - q);
    if (ahead <= kSequenceWindow) {
        if (ahead > 1) sonaResetDecoderCodec(&dec);  // packets were lost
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

// Room the payload's frames need, checked before anything is decrypted or
// decoded; false when the caller's buffer is too small.
bool fits(const sona::CodecOps &ops, uint8_t c, int32_t p, int32_t capacity) {
    if (ops.frame_samples == 0) {
        if (c == SONA_CODEC_ADPCM) return p >= 3 && capacity >= 2 * int64_t{p} - 6;
        return capacity >= p;  // mu-law
    }
    if (ops.frame_length)  // variable-length frames: at least one whole frame of room
        return p > 0 && capacity >= ops.frame_samples &&
               capacity >= int64_t{p / ops.frame_bytes} * ops.frame_samples;
    return capacity >= int64_t{p / ops.frame_bytes} * ops.frame_samples;
}

[[gnu::noinline]] int32_t decode_silence(const uint8_t *payload, int32_t p, int16_t *samples,
                                         int32_t capacity) {
    if (p < 2) return 0;
    const int32_t m = static_cast<int16_t>(sona::get_be16(payload));
    if (m <= 0 || capacity < m) return 0;
    if (sona_state.silence)
        comfort_noise(samples, m);
    else
        std::fill_n(samples, m, int16_t{0});
    return m;
}

[[gnu::noinline]] int32_t decode_frames(const sona::CodecOps &ops, void *state,
                                        const uint8_t *payload, int32_t p, int16_t *samples,
                                        int32_t capacity) {
    int32_t offset = 0, written = 0;
    if (!ops.frame_length) {
        for (; offset + ops.frame_bytes <= p; offset += ops.frame_bytes)
            written += ops.decode_frame(state, payload + offset, samples + written);
        return written;
    }
    while (offset < p) {
        if (capacity - written < ops.frame_samples) return 0;
        const int32_t length = ops.frame_length(payload[offset]);
        if (length > p - offset) break;  // a truncated last frame is not read
        written += ops.decode_frame(state, payload + offset, samples + written);
        offset += length;
    }
    return written;
}

[[gnu::noinline]] int32_t decode_adpcm(const uint8_t *payload, int32_t p, int16_t *samples) {
    AdpcmState state{static_cast<int16_t>(sona::get_be16(payload)),
                     static_cast<int8_t>(std::min<uint8_t>(payload[2], 88))};
    return adpcm_decoder(payload + 3, samples, p - 3, &state);
}

}  // namespace

extern "C" int32_t sonaPacketDecode(uint8_t *packet, int32_t length, int16_t *samples,
                                    int32_t capacity, const SonaKey *key, SonaDecState *dec) {
    if (!dec || !packet || !samples || length < 3) return 0;
    const uint8_t first = packet[0];
    const int32_t h = (first & SONA_PACKET_SEQUENCE) ? 3 : 1;
    int32_t l = length;
    if (key) {
        if (!(first & SONA_PACKET_SIGNED) || l < kSignatureBytes + h) return 0;
        if (!sonacryptAuthenticatePacket(packet, l, key)) return 0;
        l -= kSignatureBytes;
    }
    if ((first & SONA_PACKET_SEQUENCE) && !accept_sequence(*dec, sona::get_be16(packet + 1)))
        return 0;

    const int32_t p = l - h;
    uint8_t *payload = packet + h;
    const auto c = static_cast<uint8_t>(first & SONA_PACKET_CODEC_MASK);
    if (c == SONA_CODEC_SILENCE) return decode_silence(payload, p, samples, capacity);
    if (c != dec->codec && !sonaSetDecoderCodec(c, dec)) return 0;
    const auto *ops = sona::codec_ops(c);
    if (!ops || !fits(*ops, c, p, capacity)) return 0;

    if (key) sonacryptDecryptPacket(payload, payload, p, key);
    if (ops->frame_samples > 0)
        return decode_frames(*ops, dec->codec_state, payload, p, samples, capacity);
    if (c == SONA_CODEC_ULAW) return ulawDecode(payload, samples, p);
    return decode_adpcm(payload, p, samples);
}

extern "C" int32_t sonaPacketIsVoice(const uint8_t *packet, int32_t length) {
    if (!packet || length <= 2) return 0;
    const uint8_t first = packet[0];
    const int32_t p = length - ((first & SONA_PACKET_SIGNED) ? kSignatureBytes : 0) -
                      ((first & SONA_PACKET_SEQUENCE) ? 3 : 1);
    switch (first & SONA_PACKET_CODEC_MASK) {
        case SONA_CODEC_LPC10:
        case SONA_CODEC_OPENLPC_1400:
        case SONA_CODEC_OPENLPC_1800: return p % 7 == 0;
        case SONA_CODEC_LPC: return p % 12 == 0;
        case SONA_CODEC_GSM: return p % 33 == 0;
        case SONA_CODEC_CELP_4500:
        case SONA_CODEC_CELP_3000:
        case SONA_CODEC_CELP_2300: return p % 17 == 0;
        case SONA_CODEC_ADPCM:
        case SONA_CODEC_ULAW:
        case SONA_CODEC_VBR_LPC10: return 1;
        case SONA_CODEC_SILENCE: return p == 2;
        default: return 0;
    }
}
