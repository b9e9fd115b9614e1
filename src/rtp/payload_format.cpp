// The payload-type table and the payload rules of each format.
#include "payload_format.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "packet/format.hpp"
#include "sample_rate.hpp"
#include "sona.h"
#include "sona_rtp.h"

#if defined(SONA_RTP_WITH_OPUS)
#include <opus.h>
#endif

namespace sona::rtp {
namespace {

// Dynamic types from 96 up for the formats only Sona reads; Opus takes 111,
// where browsers and most softphones put it, and its wideband and fullband
// forms the two below. Every Opus is "opus/48000/2" (RFC 7587): the rate
// it is coded at goes in its format parameters. G.722's clock is 8000
// though it samples at 16000 (RFC 3551).
constexpr std::array kFormats = {
    PayloadFormat{SONA_CODEC_ULAW, SONA_RTP_PT_PCMU, "PCMU", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_GSM, SONA_RTP_PT_GSM, "GSM", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_ADPCM, SONA_RTP_PT_DVI4, "DVI4", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_SILENCE, SONA_RTP_PT_CN, "CN", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_OPUS, 111, "opus", 48000, 2,
                  "maxplaybackrate=8000;sprop-maxcapturerate=8000"},
    PayloadFormat{SONA_CODEC_OPUS_WB, 110, "opus", 48000, 2,
                  "maxplaybackrate=16000;sprop-maxcapturerate=16000"},
    PayloadFormat{SONA_CODEC_OPUS_FB, 109, "opus", 48000, 2,
                  "maxplaybackrate=48000;sprop-maxcapturerate=48000"},
    PayloadFormat{SONA_CODEC_G722, SONA_RTP_PT_G722, "G722", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_CODEC2_3200, 96, "CODEC2", 8000, 1, "mode=3200"},
    PayloadFormat{SONA_CODEC_CODEC2_2400, 97, "CODEC2", 8000, 1, "mode=2400"},
    PayloadFormat{SONA_CODEC_CODEC2_1200, 98, "CODEC2", 8000, 1, "mode=1200"},
    PayloadFormat{SONA_CODEC_CODEC2_700C, 99, "CODEC2", 8000, 1, "mode=700C"},
    PayloadFormat{SONA_CODEC_LPC10, 100, "SONA-LPC10", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_LPC, 101, "SONA-LPC", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_OPENLPC_1400, 102, "SONA-OPENLPC-1400", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_OPENLPC_1800, 103, "SONA-OPENLPC-1800", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_CELP_4500, 104, "SONA-CELP-4500", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_CELP_3000, 105, "SONA-CELP-3000", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_CELP_2300, 106, "SONA-CELP-2300", 8000, 1, nullptr},
    PayloadFormat{SONA_CODEC_VBR_LPC10, 107, "SONA-VBR-LPC10", 8000, 1, nullptr},
};

constexpr int32_t kVbrFrameSamples = 180;

// The rate of a codec id this build has no module for (and of silence):
// what its packets decode to where it is built.
int32_t id_rate(int32_t codec) {
    switch (codec) {
        case SONA_CODEC_OPUS_WB:
        case SONA_CODEC_G722: return 16000;
        case SONA_CODEC_OPUS_FB: return 48000;
        default: return kNarrowbandRate;
    }
}

// A variable-rate LPC-10 frame tells its length in its pitch code (the low
// seven bits of its first byte): 127 a 1-byte silence frame, 0 or 126 a
// 4-byte unvoiced frame, anything else a full 7-byte frame.
int32_t vbr_lpc10_samples(std::span<const uint8_t> payload) {
    size_t at = 0;
    int32_t samples = 0;
    while (at < payload.size()) {
        const int pitch = payload[at] & 0x7F;
        at += pitch == 127 ? 1 : (pitch == 0 || pitch == 126) ? 4 : 7;
        samples += kVbrFrameSamples;
    }
    return at == payload.size() && samples > 0 ? samples : -1;
}

int32_t opus_samples(std::span<const uint8_t> payload, int32_t rate) {
#if defined(SONA_RTP_WITH_OPUS)
    if (payload.empty()) return -1;
    const int n =
        opus_packet_get_nb_samples(payload.data(), static_cast<opus_int32>(payload.size()), rate);
    return n > 0 ? n : -1;
#else
    (void)payload;
    (void)rate;
    return -1;
#endif
}

}  // namespace

std::span<const PayloadFormat> all_formats() { return kFormats; }

const PayloadFormat *format_of(int32_t codec) {
    const auto *found = std::find_if(kFormats.begin(), kFormats.end(),
                                     [codec](const PayloadFormat &f) { return f.codec == codec; });
    return found == kFormats.end() ? nullptr : found;
}

CodecEntry codec_entry(int32_t codec) {
    CodecEntry e;
    e.format = format_of(codec);
    if (!e.format) return {};
    e.codec = codec;
    e.clock_factor = static_cast<uint32_t>(e.format->clock_rate / kNarrowbandRate);
    SonaCodecInfo info{};
    // Silence counts samples at the rate of the voice around it, and
    // codecs of another build at the rate their id stands for.
    e.sample_rate = sonaCodecInfo(codec, &info) ? info.sample_rate : id_rate(codec);
    const int32_t divisor = std::gcd(e.format->clock_rate, e.sample_rate);
    e.ticks_per_sample = static_cast<uint32_t>(e.format->clock_rate / divisor);
    e.samples_per_tick = static_cast<uint32_t>(e.sample_rate / divisor);
    if (codec == SONA_CODEC_ULAW) {
        // Blocks of any count, so frames of one byte and one sample.
        e.frame_bytes = 1;
        e.frame_samples = 1;
    } else if (sonaCodecInfo(codec, &info) && !info.variable_frames && info.bytes_per_frame > 0 &&
               info.samples_per_frame > 0) {
        e.frame_bytes = info.bytes_per_frame;
        e.frame_samples = info.samples_per_frame;
    }
    return e;
}

int32_t unframed_payload_samples(const CodecEntry &codec, std::span<const uint8_t> payload) {
    const auto size = static_cast<int32_t>(payload.size());
    switch (codec.codec) {
        case SONA_CODEC_ADPCM:
            return size > kSonaAdpcmHeaderBytes ? 2 * (size - kSonaAdpcmHeaderBytes) : -1;
        case SONA_CODEC_SILENCE: {
            if (size != packet::kSilencePayloadBytes) return -1;
            const auto count = static_cast<int16_t>(get_be16(payload.data()));
            return count > 0 ? count : -1;
        }
        case SONA_CODEC_OPUS:
        case SONA_CODEC_OPUS_WB:
        case SONA_CODEC_OPUS_FB: return opus_samples(payload, codec.sample_rate);
        case SONA_CODEC_G722: return size > 0 ? kG722SamplesPerByte * size : -1;
        case SONA_CODEC_VBR_LPC10: return vbr_lpc10_samples(payload);
        default: return -1;
    }
}

// Sona's noise is uniform over +-amplitude, so its RMS is amplitude / sqrt(3);
// 0 dBov is a full-scale square wave.
uint8_t noise_level_dbov(int32_t amplitude) {
    if (amplitude <= 0) return 127;
    const double rms = amplitude / std::sqrt(3.0);
    const double dbov = -20.0 * std::log10(rms / 32767.0);
    return static_cast<uint8_t>(std::clamp(std::lround(dbov), 0L, 127L));
}

int32_t noise_amplitude(uint8_t dbov) {
    const double amplitude = 32767.0 * std::sqrt(3.0) * std::pow(10.0, -(dbov & 0x7F) / 20.0);
    return static_cast<int32_t>(std::clamp(std::lround(amplitude), 0L, 32767L));
}

}  // namespace sona::rtp
