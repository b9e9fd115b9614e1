// The CELP encoder: frame analysis and the analysis-by-synthesis loop of the
// four subframes.
#include <algorithm>
#include <new>

#include "codecs/celp/adaptive_codebook.hpp"
#include "codecs/celp/encoder_state.hpp"
#include "codecs/celp/frame_format.hpp"
#include "codecs/celp/spectral.hpp"
#include "codecs/celp/stochastic_codebook.hpp"
#include "processor.hpp"
#include "sona_codecs.h"

namespace sona::celp {
namespace {

// Weighted error of one subframe, left in st.target: the speech minus the
// synthesis of st.target (plus the pitch contribution from acb when
// use_pitch), weighted by A(z)/A(z/gamma).
void weighted_error(CelpEncoderState &st, std::span<const float> speech, std::span<float> acb,
                    CelpEncoderState::Memory &syn, CelpEncoderState::Memory &err,
                    CelpEncoderState::Memory &wgt, bool use_pitch, const Predictor &pc,
                    const Predictor &pcw, const PitchChoice &pitch) {
    const auto l = speech.size();
    std::span<float> t(st.target.data(), l);
    if (use_pitch) add_pitch_contribution(t, acb, pitch.delay, pitch.gain);
    all_pole_filter<kOrder>(pc.data(), syn, t);
    for (size_t i = 0; i < l; ++i) t[i] = speech[i] - t[i];
    all_zero_filter<kOrder>(pc.data(), err, t);
    all_pole_filter<kOrder>(pcw.data(), wgt, t);
}

// Codes one subframe of speech with predictor pc; s is its position in the frame.
SONA_PER_PROCESSOR SubframeFields code_subframe(CelpEncoderState &st, std::span<const float> speech,
                                                const Predictor &pc, int s) {
    const int l = static_cast<int>(speech.size());
    const int acb_len = st.acb_length;
    std::span<float> acb(st.acb.data(), acb_len);
    std::span<float> acb_scratch(st.acb_scratch.data(), acb_len);
    std::span<float> target(st.target.data(), l);
    // Both searches cut the impulse response to its first samples.
    std::span<float> h(st.h.data(), std::min(kImpulseLength, l));

    Predictor pcw;
    for (int j = 0; j <= kOrder; ++j) pcw[j] = pc[j] * powers_08[j];

    // Pitch-search target: the speech minus the ringing of the synthesis filter.
    std::fill(target.begin(), target.end(), 0.0f);
    weighted_error(st, speech, acb_scratch, st.syn_mem_scratch, st.err_mem_scratch,
                   st.wgt_mem_scratch, false, pc, pcw, kNoPitch);
    st.syn_mem_scratch = st.syn_mem;
    st.err_mem_scratch = st.err_mem;
    st.wgt_mem_scratch = st.wgt_mem;

    std::fill(h.begin(), h.end(), 0.0f);
    h[0] = 1.0f;
    CelpEncoderState::Memory zero{};
    all_pole_filter<kOrder>(pcw.data(), zero, h);

    std::copy(target.begin(), target.end(), st.target_save.begin());
    std::span<const float> target_save(st.target_save.data(), l);
    const float target_energy = 1e-6f + dot(target.data(), target.data(), l);

    PitchChoice pitch = kNoPitch;
    if (st.first_subframe) {
        st.first_subframe = 0;  // nothing to search yet
    } else {
        pitch = pitch_search(target, h, acb, absolute_delay(s), st.prev_delay_index,
                             st.fast_search != 0);
        st.prev_delay_index = pitch.delay_index;
    }

    // Codebook target: what remains after the pitch contribution alone.
    std::fill(target.begin(), target.end(), 0.0f);
    weighted_error(st, speech, acb_scratch, st.syn_mem_scratch, st.err_mem_scratch,
                   st.wgt_mem_scratch, true, pc, pcw, pitch);

    const CodebookChoice cb = codebook_search(target, h, st.search_size, st.fast_search != 0);
    int cb_gain_index;
    const float gain = quantise_codebook_gain(
        pitch_scaling(target_save, target, target_energy) * cb.gain, cb_gain_index);

    // The chosen excitation moves the true memories on.
    codeword(cb.code, gain, target);
    weighted_error(st, speech, acb, st.syn_mem, st.err_mem, st.wgt_mem, true, pc, pcw, pitch);
    // Only the newest subframe of acb is new; the older samples were finite.
    if (!all_finite(acb.last(l))) std::fill(acb.begin(), acb.end(), 0.0f);
    clear_if_not_finite(st.syn_mem);
    clear_if_not_finite(st.err_mem);
    clear_if_not_finite(st.wgt_mem);
    std::copy(acb.begin(), acb.end(), acb_scratch.begin());
    st.syn_mem_scratch = st.syn_mem;
    st.err_mem_scratch = st.err_mem;
    st.wgt_mem_scratch = st.wgt_mem;

    const int delay =
        absolute_delay(s) ? pitch.delay_index : pitch.delay_index - pitch.window_start;
    return {delay, pitch.gain_index, cb.code, cb_gain_index};
}

}  // namespace
}  // namespace sona::celp

using namespace sona::celp;

extern "C" {

CelpEncoderState *create_celp_encoder_state(void) { return new (std::nothrow) CelpEncoderState{}; }

void init_celp_encoder_state(CelpEncoderState *st, int32_t frame_length) {
    st->frame_length = valid_frame_length(frame_length);
    st->acb_length = st->frame_length / kSubframes + kAcbExtra;
    st->lsp_old = lsp_initial;
    st->search_size = kCodebookSize;
    st->fast_search = 0;
    st->prev_delay_index = 1;
    st->first_subframe = 1;
    hamming_window(std::span(st->window.data(), st->frame_length));
}

void celp_set_encoder_option(CelpEncoderState *st, int32_t option, int32_t value) {
    if (option == SONA_CELP_OPTION_FAST)
        st->fast_search = value != 0 ? 1 : 0;
    else if (option == SONA_CELP_OPTION_SEARCH_SIZE)
        st->search_size = std::clamp(value, 0, kCodebookSize);
}

int32_t celp_encode(const int16_t *samples, uint8_t *frame, CelpEncoderState *st) {
    const int n = st->frame_length;
    const int half = n / 2;
    const int l = n / kSubframes;

    std::array<float, kMaxFrame> hp;
    std::copy(samples, samples + n, hp.begin());
    std::span<float> speech(hp.data(), n);
    highpass(speech, st->hpf_zero_mem, st->hpf_pole_mem);

    // The coded block lags the input by half a frame.
    std::array<float, kMaxFrame> block;
    std::copy(st->prev_speech.begin() + half, st->prev_speech.begin() + n, block.begin());
    std::copy(hp.begin(), hp.begin() + half, block.begin() + half);

    FrameFields f;
    Lsps lsps;
    quantise_lsps(lpc_analysis(speech, std::span(st->window.data(), n), kBandwidthExpansion), lsps,
                  f.lsp);

    for (int s = 0; s < kSubframes; ++s) {
        const Predictor pc = lsps_to_predictor(interpolate_lsps(st->lsp_old, lsps, s));
        f.sub[s] = code_subframe(*st, std::span<const float>(block.data() + s * l, l), pc, s);
    }
    st->lsp_old = lsps;
    std::copy(hp.begin(), hp.begin() + n, st->prev_speech.begin());

    pack_frame(f, frame);
    return kFrameBytes;
}

void destroy_celp_encoder_state(CelpEncoderState *st) { delete st; }

}  // extern "C"
