// Packet encoding: header, voice activation, the codec's payload, and with
// a key encryption and a signature, or with a secure key sealing.
#include <cstdint>

#include "codec_table.hpp"
#include "crypt/key.hpp"
#include "packet_format.hpp"
#include "sona.h"
#include "states.hpp"

namespace {

using sona::kSignatureBytes;

// The bytes a key and the sequence setting put around the payload.
struct Framing {
    int32_t header;
    int32_t trailer;
};

Framing framing(const SonaKey *key, bool sequence) {
    if (key && sona::crypt::is_secure(*key))
        return {sona::crypt::kSecureHeaderBytes, sona::crypt::kSecureTagBytes};
    return {sequence ? 3 : 1, key ? kSignatureBytes : 0};
}

// Writes the header; false when a secure one cannot be made.
bool write_header(uint8_t *packet, uint8_t codec, const SonaKey *key, bool sequence,
                  SonaEncState &enc) {
    if (key && sona::crypt::is_secure(*key))
        return sona::crypt::write_secure_header(enc.secure, codec, packet);
    packet[0] = static_cast<uint8_t>(codec | (key ? SONA_PACKET_SIGNED : 0) |
                                     (sequence ? SONA_PACKET_SEQUENCE : 0));
    if (sequence) sona::put_be16(packet + 1, enc.counter);
    return true;
}

// Encrypts and signs, or with a secure key seals, the payload after h header
// bytes; a silence payload is authenticated but not encrypted.
bool protect(uint8_t *packet, int32_t h, int32_t p, bool silence, const SonaKey &key,
             SonaEncState &enc) {
    if (sona::crypt::is_secure(key))
        return silence ? sona::crypt::seal(enc.secure, key, packet, h + p, 0)
                       : sona::crypt::seal(enc.secure, key, packet, h, p);
    if (!silence) sonacryptEncryptPacket(packet + h, packet + h, p, &key);
    sonacryptSignPacket(packet, h + p, &key);
    return true;
}

// Runs the detector; true when the block counts as voice.
bool block_is_voice(SonaEncState &enc, const SonaSettings &settings, const int16_t *samples,
                    int32_t n, bool &failed) {
    if (!enc.vox_detector) {
        enc.vox_detector = sonaNewVOX(settings.vox_hangover, 300);
        if (!enc.vox_detector) return failed = true, false;
    }
    enc.vox_detector->hangover = settings.vox_hangover;
    enc.vox_detector->threshold = settings.vox_threshold;
    return sonaVOX(enc.vox_detector, samples, n) != 0;
}

int32_t encode_silence(uint8_t *packet, int32_t n, int32_t capacity, const SonaKey *key,
                       bool sequence, SonaEncState &enc) {
    // A longer count would read back as a negative one and be dropped.
    if (n > 32767) return 0;
    const Framing f = framing(key, sequence);
    const int32_t length = f.header + 2 + f.trailer;
    if (capacity < length || !write_header(packet, SONA_CODEC_SILENCE, key, sequence, enc))
        return 0;
    sona::put_be16(packet + f.header, static_cast<uint16_t>(n));
    if (key && !protect(packet, f.header, 2, true, *key, enc)) return 0;
    ++enc.counter;
    return length;
}

}  // namespace

extern "C" int32_t sonaPacketEncode(uint8_t *packet, int32_t sample_count, const int16_t *samples,
                                    int32_t capacity, const SonaKey *key, SonaEncState *enc) {
    if (!enc || !packet || capacity <= 2) return 0;
    const sona::CodecDescriptor *codec = enc->descriptor;
    if (!codec) return 0;  // no codec: no packet of any kind
    const int32_t n = sample_count;
    if (n > 0 && !samples) return 0;
    const SonaSettings &settings = settings_of(*enc);
    const bool sequence = settings.use_sequence != 0;

    if (settings.vox) {
        bool failed = false;
        if (!block_is_voice(*enc, settings, samples, n, failed)) {
            if (failed || !settings.silence) return 0;
            return encode_silence(packet, n, capacity, key, sequence, *enc);
        }
    }

    const int64_t pmax = codec->max_payload(n);
    const Framing f = framing(key, sequence);
    if (pmax < 0 || capacity < f.header + pmax + f.trailer) return 0;

    if (!write_header(packet, enc->codec, key, sequence, *enc)) return 0;
    const int32_t p = codec->encode(enc->codec_state, settings, samples, n, packet + f.header);
    if (p <= 0 || (key && !protect(packet, f.header, p, false, *key, *enc))) return 0;
    ++enc->counter;
    return f.header + p + f.trailer;
}
