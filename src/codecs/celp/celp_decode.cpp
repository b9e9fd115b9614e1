// The CELP decoder: excitation from both codebooks, synthesis through the
// interpolated LSP filter, then the postfilter.
#include <array>
#include <cmath>
#include <new>

#include "codecs/celp/adaptive_codebook.hpp"
#include "codecs/celp/celp_decoder.hpp"
#include "codecs/celp/filters.hpp"
#include "codecs/celp/frame_format.hpp"
#include "codecs/celp/postfilter.hpp"
#include "codecs/celp/spectral.hpp"
#include "codecs/celp/stochastic_codebook.hpp"
#include "numeric.hpp"
#include "sona_codecs.h"

using namespace sona::celp;

// Each call moves the adaptive codebook, the synthesis memory and the postfilter memory on by one
// subframe, so subframes must come in playing order, each exactly once.
void sona::celp::synthesise_subframe(CelpDecoderState &st, const Predictor &pc, int code,
                                     float cb_gain, float delay, float pitch_gain,
                                     int16_t *samples) {
    const int l = st.frame_length / kSubframes;
    std::span<float> acb(st.acb.data(), st.acb_length);
    std::array<float, kMaxSubframe> buf;
    std::span<float> v(buf.data(), l);
    codeword(code, cb_gain, v);
    // Afterwards v holds the total excitation, codeword plus scaled pitch part, and the same
    // samples are the newest l entries of acb. Checking v therefore covers all that this call
    // added to the memory.
    add_pitch_contribution(v, acb, delay, pitch_gain);
    // A hostile frame can make the excitation overflow; it must not stay
    // in the memory, so that valid frames afterwards decode normally.
    if (!all_finite(v)) std::fill(acb.begin(), acb.end(), 0.0f);

    all_pole_filter<kOrder>(pc.data(), st.syn_mem, v);
    clear_if_not_finite(st.syn_mem);
    postfilter(st.pf, pc, v);
    clear_non_finite(st.pf);
    overload_guard(v);
    // Clearing the memories leaves v as it was, so a non-finite sample can still arrive here; it
    // is output as 0.
    for (int i = 0; i < l; ++i)
        samples[i] = std::isfinite(v[i]) ? sona::sample_from_float(v[i]) : 0;
}

extern "C" {

// The braces zero the whole state, including the memories that initialising leaves alone. Returns
// null when allocation fails.
CelpDecoderState *create_celp_decoder_state(void) { return new (std::nothrow) CelpDecoderState{}; }

// Re-initialising keeps the adaptive codebook and the filter memories.
void init_celp_decoder_state(CelpDecoderState *st, int32_t frame_length) {
    st->frame_length = valid_frame_length(frame_length);
    // For example, 240 samples per frame give subframes of 60 and a memory of 60 + 149 = 209.
    st->acb_length = st->frame_length / kSubframes + kAcbExtra;
    st->lsp_old = lsp_initial;
    st->last_delay = 0;
    // This index stands for gain 0, so concealment before the first decoded frame adds no pitch
    // contribution.
    st->last_pitch_gain = kNoPitchGainIndex;
    st->last_cb_gain = 0;
    st->conceal_seed = 1;
}

int32_t celp_decode(const uint8_t *frame, int16_t *samples, CelpDecoderState *st) {
    const int l = st->frame_length / kSubframes;
    const FrameFields f = unpack_frame(frame);
    const Lsps lsps = decode_lsps(f.lsp);

    int index = 0;
    for (int s = 0; s < kSubframes; ++s) {
        const SubframeFields &sf = f.sub[s];
        // A relative delay counts from the window around the previous subframe's index, so index
        // must carry over between passes.
        index = absolute_delay(s) ? sf.delay : delta_window_start(index) + sf.delay;

        float cb_gain = 0.0f;
        decode_codebook_gain(sf.cb_gain, pbits[4], cb_gain);
        synthesise_subframe(*st, lsps_to_predictor(interpolate_lsps(st->lsp_old, lsps, s)), sf.code,
                            cb_gain, pdelay[index], pitch_gain_level(sf.pitch_gain),
                            samples + s * l);
    }
    // Replaced only after the loop, since every subframe interpolates between the previous frame's
    // LSPs and the new ones.
    st->lsp_old = lsps;
    // The resolved index into pdelay, not the coded field, which may be relative to a window.
    st->last_delay = index;
    st->last_pitch_gain = f.sub[kSubframes - 1].pitch_gain;
    st->last_cb_gain = f.sub[kSubframes - 1].cb_gain;
    return st->frame_length;
}

void destroy_celp_decoder_state(CelpDecoderState *st) { delete st; }

}  // extern "C"
