// The CELP decoder: excitation from both codebooks, synthesis through the
// interpolated LSP filter, then the postfilter.
#include <array>
#include <cmath>
#include <new>

#include "codecs/celp/adaptive_codebook.hpp"
#include "codecs/celp/filters.hpp"
#include "codecs/celp/frame_format.hpp"
#include "codecs/celp/postfilter.hpp"
#include "codecs/celp/spectral.hpp"
#include "codecs/celp/stochastic_codebook.hpp"
#include "numeric.hpp"
#include "sona_codecs.h"

struct CelpDecoderState {
    int32_t acb_length;                                    // subframe length + 149
    int32_t frame_length;                                  // samples per frame
    sona::celp::Lsps lsp_old;                              // previous frame's LSPs
    std::array<float, sona::celp::kMaxAcb> acb;            // adaptive-codebook memory, oldest first
    sona::celp::FilterMemory<sona::celp::kOrder> syn_mem;  // synthesis filter 1/A(z)
    sona::celp::PostfilterMemory pf;
};

using namespace sona::celp;

extern "C" {

CelpDecoderState *create_celp_decoder_state(void) { return new (std::nothrow) CelpDecoderState{}; }

// Re-initialising keeps the adaptive codebook and the filter memories.
void init_celp_decoder_state(CelpDecoderState *st, int32_t frame_length) {
    st->frame_length = valid_frame_length(frame_length);
    st->acb_length = st->frame_length / kSubframes + kAcbExtra;
    st->lsp_old = lsp_initial;
}

int32_t celp_decode(const uint8_t *frame, int16_t *samples, CelpDecoderState *st) {
    const int l = st->frame_length / kSubframes;
    const FrameFields f = unpack_frame(frame);
    const Lsps lsps = decode_lsps(f.lsp);
    std::span<float> acb(st->acb.data(), st->acb_length);

    int index = 0;
    for (int s = 0; s < kSubframes; ++s) {
        const SubframeFields &sf = f.sub[s];
        index = absolute_delay(s) ? sf.delay : delta_window_start(index) + sf.delay;

        std::array<float, kMaxSubframe> buf;
        std::span<float> v(buf.data(), l);
        float cb_gain = 0.0f;
        decode_codebook_gain(sf.cb_gain, pbits[4], cb_gain);
        codeword(sf.code, cb_gain, v);
        add_pitch_contribution(v, acb, pdelay[index], pitch_gain_level(sf.pitch_gain));
        // A hostile frame can make the excitation overflow; it must not stay
        // in the memory, so that valid frames afterwards decode normally.
        if (!all_finite(v)) std::fill(acb.begin(), acb.end(), 0.0f);

        const Predictor pc = lsps_to_predictor(interpolate_lsps(st->lsp_old, lsps, s));
        all_pole_filter<kOrder>(pc.data(), st->syn_mem, v);
        clear_if_not_finite(st->syn_mem);
        postfilter(st->pf, pc, v);
        clear_non_finite(st->pf);
        overload_guard(v);
        for (int i = 0; i < l; ++i)
            samples[s * l + i] = std::isfinite(v[i]) ? sona::sample_from_float(v[i]) : 0;
    }
    st->lsp_old = lsps;
    return st->frame_length;
}

void destroy_celp_decoder_state(CelpDecoderState *st) { delete st; }

}  // extern "C"
