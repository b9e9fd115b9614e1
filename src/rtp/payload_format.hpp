// The RTP payload formats of Sona's codecs: the payload type and SDP name
// of each, and the rules that relate a Sona payload to an RTP payload.
#pragma once

#include <cstdint>
#include <span>

namespace sona::rtp {

struct PayloadFormat {
    int32_t codec;              // SONA_CODEC_*
    int32_t payload_type;       // static, or the dynamic default
    const char *encoding_name;  // a=rtpmap
    int32_t clock_rate;
    int32_t channels;
    const char *fmtp;  // null: no a=fmtp line
};

// The format of a codec, or null for a codec without one.
const PayloadFormat *format_of(int32_t codec);

// Every format, for the default payload-type mapping and name lookups.
std::span<const PayloadFormat> all_formats();

// A codec as the converting calls use it: its format and, for codecs of
// fixed frames, their geometry; looked up once when a session is made or a
// payload type mapped, not per packet.
struct CodecEntry {
    const PayloadFormat *format = nullptr;
    int32_t codec = 0;  // 0: none
    int32_t frame_bytes = 0;
    int32_t frame_samples = 0;
    int32_t sample_rate = 0;  // the codec's, which its sample counts are at
    // RTP timestamp units per 125 us (a sample at 8000/s): 6 at 48 kHz, else 1.
    uint32_t clock_factor = 0;
    // RTP timestamp units per sample of the codec, as a fraction: 6 for
    // narrowband Opus, 3 and 1 for the wideband ones (all on a 48 kHz
    // clock), 1/2 for G.722 (16000 samples/s on an 8 kHz clock), else 1.
    uint32_t ticks_per_sample = 1, samples_per_tick = 1;
};

// The RTP timestamp units of `samples` samples of the codec.
inline uint32_t timestamp_ticks(const CodecEntry &codec, int32_t samples) {
    return static_cast<uint32_t>(samples) * codec.ticks_per_sample / codec.samples_per_tick;
}

// The entry of a codec; an empty one for a codec without a format.
CodecEntry codec_entry(int32_t codec);

// sona_payload_samples for the codecs without fixed frames.
int32_t unframed_payload_samples(const CodecEntry &codec, std::span<const uint8_t> payload);

// The samples (at the codec's rate) a Sona payload of the codec carries, or
// -1 when the payload is not one its format allows. Silence payloads give
// their count.
inline int32_t sona_payload_samples(const CodecEntry &codec, std::span<const uint8_t> payload) {
    if (codec.frame_bytes <= 0) return unframed_payload_samples(codec, payload);
    const auto size = static_cast<int32_t>(payload.size());
    if (size == 0) return -1;
    if (codec.frame_bytes == 1) return size * codec.frame_samples;  // mu-law: no division
    if (size % codec.frame_bytes != 0) return -1;
    return size / codec.frame_bytes * codec.frame_samples;
}

// G.722 codes two samples into each byte.
inline constexpr int32_t kG722SamplesPerByte = 2;

// RTP payloads differ from Sona's only for DVI4, whose state header has a
// fourth, reserved byte, and comfort noise (a level byte for the 2-byte
// sample count).
inline constexpr int32_t kDvi4HeaderBytes = 4;
inline constexpr int32_t kSonaAdpcmHeaderBytes = 3;

// Comfort-noise level in -dBov (0 to 127) for a Sona noise amplitude, and back.
uint8_t noise_level_dbov(int32_t amplitude);
int32_t noise_amplitude(uint8_t dbov);

}  // namespace sona::rtp
