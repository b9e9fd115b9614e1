// Packet encoding: header, voice activation, the codec's payload, and with
// a key encryption and a signature.
#include <cstdint>

#include "codec_table.hpp"
#include "packet_format.hpp"
#include "sona.h"
#include "states.hpp"

namespace {

using sona::kSignatureBytes;

int32_t header_length(bool sequence) { return sequence ? 3 : 1; }

// Writes the first byte and, with sequence numbers, the counter; returns the header length.
int32_t write_header(uint8_t *packet, uint8_t codec, const SonaKey *key, bool sequence,
                     uint16_t counter) {
    packet[0] = static_cast<uint8_t>(codec | (key ? SONA_PACKET_SIGNED : 0) |
                                     (sequence ? SONA_PACKET_SEQUENCE : 0));
    if (sequence) sona::put_be16(packet + 1, counter);
    return header_length(sequence);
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
    const int32_t length = header_length(sequence) + 2 + (key ? kSignatureBytes : 0);
    if (capacity < length) return 0;
    const int32_t h = write_header(packet, SONA_CODEC_SILENCE, key, sequence, enc.counter);
    sona::put_be16(packet + h, static_cast<uint16_t>(n));
    if (key) sonacryptSignPacket(packet, h + 2, key);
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
    const int64_t trailer = key ? kSignatureBytes : 0;
    if (pmax < 0 || capacity < header_length(sequence) + pmax + trailer) return 0;

    const int32_t h = write_header(packet, enc->codec, key, sequence, enc->counter);
    const int32_t p = codec->encode(enc->codec_state, settings, samples, n, packet + h);
    if (p <= 0) return 0;
    if (key) {
        sonacryptEncryptPacket(packet + h, packet + h, p, key);
        sonacryptSignPacket(packet, h + p, key);
    }
    ++enc->counter;
    return h + p + static_cast<int32_t>(trailer);
}
