// E-model impairments.
#include "playout_quality.hpp"

#include <algorithm>

#include "sona.h"

namespace sona::playout {

CodecImpairment codec_impairment(int codec) {
    // Ie and Bpl from ITU-T G.113 where it lists the codec or its standard
    // twin (G.711 with concealment for mu-law, G.726 for IMA ADPCM, GSM full
    // rate); estimates from published listening scores for the vocoders.
    // Codecs concealed by repeating pitch periods of their output share
    // G.711's Bpl; those concealed from their parameters that of G.729A.
    constexpr double kWaveformBpl = 25.1, kParametricBpl = 19;
    switch (codec) {
        case SONA_CODEC_ULAW: return {0, kWaveformBpl};
        case SONA_CODEC_ADPCM: return {7, kWaveformBpl};
        case SONA_CODEC_GSM: return {20, kWaveformBpl};
        case SONA_CODEC_OPUS: return {10, kParametricBpl};
        case SONA_CODEC_CELP_4500: return {25, kParametricBpl};
        case SONA_CODEC_CELP_3000: return {30, kParametricBpl};
        case SONA_CODEC_CELP_2300: return {35, kParametricBpl};
        case SONA_CODEC_CODEC2_3200: return {30, kParametricBpl};
        case SONA_CODEC_CODEC2_2400: return {35, kParametricBpl};
        case SONA_CODEC_LPC: return {40, kParametricBpl};
        case SONA_CODEC_CODEC2_1200: return {45, kParametricBpl};
        case SONA_CODEC_LPC10:
        case SONA_CODEC_VBR_LPC10: return {48, kParametricBpl};
        case SONA_CODEC_OPENLPC_1800:
        case SONA_CODEC_OPENLPC_1400:
        case SONA_CODEC_CODEC2_700C: return {50, kParametricBpl};
        default: return {35, kParametricBpl};
    }
}

double delay_impairment(double mouth_to_ear_ms) {
    // Cole and Rosenbluth's fit of G.107's Id at its default echo values.
    const double d = std::max(mouth_to_ear_ms, 0.0);
    return 0.024 * d + 0.11 * std::max(d - 177.3, 0.0);
}

double loss_impairment(CodecImpairment codec, double concealed_share) {
    const double ppl = 100 * std::clamp(concealed_share, 0.0, 1.0);
    return codec.ie + (95 - codec.ie) * ppl / (ppl + codec.bpl);
}

double rating(CodecImpairment codec, double mouth_to_ear_ms, double concealed_share) {
    return 93.2 - delay_impairment(mouth_to_ear_ms) - loss_impairment(codec, concealed_share);
}

}  // namespace sona::playout
