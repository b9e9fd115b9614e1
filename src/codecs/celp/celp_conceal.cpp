// CELP loss concealment: the last LSPs, and in every subframe the last
// subframe's delay and gains with a fresh codeword, so that the adaptive
// codebook carries the pitch on. The next frame's first delay searches the
// excitation the concealment left.
#include <algorithm>

#include "codecs/celp/adaptive_codebook.hpp"
#include "codecs/celp/celp_decoder.hpp"
#include "codecs/celp/stochastic_codebook.hpp"

namespace sona::celp {
namespace {

// A pitch gain above this would make the repeated excitation grow.
constexpr float kMaxPitchGain = 0.9f;

// Codes 0..255 (the 8-bit code field), from a linear congruential generator.
int next_code(uint32_t &seed) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) & 0xFF);
}

}  // namespace

int32_t conceal(CelpDecoderState &st, int16_t *samples) {
    const int l = st.frame_length / kSubframes;
    const Predictor pc = lsps_to_predictor(st.lsp_old);
    float cb_gain = 0.0f;
    decode_codebook_gain(st.last_cb_gain, pbits[4], cb_gain);
    const float pitch_gain = std::clamp(pitch_gain_level(st.last_pitch_gain), 0.0f, kMaxPitchGain);
    for (int s = 0; s < kSubframes; ++s)
        synthesise_subframe(st, pc, next_code(st.conceal_seed), cb_gain, pdelay[st.last_delay],
                            pitch_gain, samples + s * l);
    return st.frame_length;
}

void fade(CelpDecoderState &st, float level) {
    for (int i = 0; i < st.acb_length; ++i) st.acb[static_cast<size_t>(i)] *= level;
    for (float &m : st.syn_mem) m *= level;
    for (float &m : st.pf.zero_mem) m *= level;
    for (float &m : st.pf.pole_mem) m *= level;
    st.pf.tilt_mem *= level;
    st.pf.power_in *= level * level;
    st.pf.power_out *= level * level;
}

}  // namespace sona::celp
