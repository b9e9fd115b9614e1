// Packet encoding: header, voice activation, the codec's payload, and with
// a key encryption and a signature, or with a secure key sealing.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "codec_table.hpp"
#include "packet/protect.hpp"
#include "sona.h"
#include "states.hpp"

namespace {

using sona::packet::Framing;
using sona::packet::Protection;

// The hangover setting counts samples at 8000 samples/s; a faster codec's
// blocks count more samples for the same time.
int32_t hangover_at_rate(int32_t hangover, int32_t rate) {
    const int64_t scaled = int64_t{hangover} * sona::rate_scale(rate);
    return static_cast<int32_t>(std::clamp<int64_t>(scaled, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Runs the detector; true when the block counts as voice.
bool block_is_voice(SonaEncState &enc, const SonaSettings &settings, const int16_t *samples,
                    int32_t n, bool &failed) {
    if (!enc.vox_detector) {
        enc.vox_detector = sonaNewVOX(settings.vox_hangover, 300);
        if (!enc.vox_detector) return failed = true, false;
    }
    enc.vox_detector->hangover =
        hangover_at_rate(settings.vox_hangover, enc.descriptor->sample_rate);
    enc.vox_detector->threshold = settings.vox_threshold;
    return sonaVOX(enc.vox_detector, samples, n) != 0;
}

int32_t encode_silence(uint8_t *packet, int32_t n, int32_t capacity, const SonaKey *key,
                       bool sequence, SonaEncState &enc) {
    // A longer count would read back as a negative one and be dropped.
    if (n > 32767) return 0;
    const Protection protection = sona::packet::protection_of(key);
    const Framing f = sona::packet::framing(protection, sequence);
    constexpr int32_t p = sona::packet::kSilencePayloadBytes;
    const int32_t length = f.header + p + f.trailer;
    if (capacity < length || !sona::packet::write_header(packet, SONA_CODEC_SILENCE, protection,
                                                         sequence, enc.counter, enc.secure))
        return 0;
    sona::put_be16(packet + f.header, static_cast<uint16_t>(n));
    if (key && !sona::packet::seal(packet, f, p, true, *key, enc.secure)) return 0;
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
    const Protection protection = sona::packet::protection_of(key);
    const Framing f = sona::packet::framing(protection, sequence);
    if (pmax < 0 || capacity < f.header + pmax + f.trailer) return 0;

    if (!sona::packet::write_header(packet, enc->codec, protection, sequence, enc->counter,
                                    enc->secure))
        return 0;
    int32_t p = codec->encode(enc->codec_state, settings, samples, n, packet + f.header);
    if (p > 0 && codec->lengthen && f.header + p + f.trailer < sona::packet::kShortestPacket)
        p = codec->lengthen(packet + f.header, p);
    if (p <= 0 || (key && !sona::packet::seal(packet, f, p, false, *key, enc->secure))) return 0;
    ++enc->counter;
    return f.header + p + f.trailer;
}
