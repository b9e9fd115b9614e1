// Call quality by the ITU-T G.107 E-model, as the playout buffer weighs
// delay against concealment: the rating R falls with the mouth-to-ear delay
// (the delay impairment Id) and with the share of the output that is
// concealment (the effective equipment impairment Ie,eff, from the codec's
// own impairment Ie and its robustness to loss Bpl).
#pragma once

namespace sona::playout {

struct CodecImpairment {
    double ie;   // equipment impairment without loss
    double bpl;  // robustness to random loss
};

// The impairment figures of a codec id (SONA_CODEC_*); unknown ids get
// those of a mid-rate vocoder.
CodecImpairment codec_impairment(int codec);

// Id for a one-way mouth-to-ear delay in ms.
double delay_impairment(double mouth_to_ear_ms);

// Ie,eff for a concealed share of the output (0..1), losses taken as random.
double loss_impairment(CodecImpairment codec, double concealed_share);

// R: 93.2 (the default transmission rating) less both impairments.
double rating(CodecImpairment codec, double mouth_to_ear_ms, double concealed_share);

}  // namespace sona::playout
