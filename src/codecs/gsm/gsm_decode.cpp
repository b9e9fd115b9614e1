// gsm_decode: one 33-byte GSM 06.10 frame into 160 samples.
#include <algorithm>

#include "codecs/gsm/gsm_arith.hpp"
#include "codecs/gsm/gsm_frame.hpp"
#include "codecs/gsm/gsm_lpc.hpp"
#include "codecs/gsm/gsm_rpe.hpp"
#include "codecs/gsm/gsm_state.hpp"
#include "codecs/gsm/gsm_tables.hpp"

namespace sona::gsm {
namespace {

// RPE decoding and long-term synthesis of one subframe into wt[0..39].
void decode_subframe(GsmState &st, const Subframe &subframe, int32_t *wt) {
    int32_t xMp[rpe_pulses];
    apcm_inverse(subframe.xmaxc, subframe.xMc.data(), xMp);
    int32_t erp[subframe_samples];
    rpe_grid_positioning(subframe.Mc, xMp, erp);

    // A lag outside 40..120 only comes from a damaged frame.
    const int32_t Nr = subframe.Nc >= 40 && subframe.Nc <= 120 ? subframe.Nc : st.nrp;
    st.nrp = Nr;
    int32_t *drp = st.dp0 + history;
    const int32_t gain = gsm_QLB[subframe.bc];
    for (int i = 0; i < subframe_samples; ++i) {
        drp[i] = add(erp[i], mult(gain, drp[i - Nr]));
        wt[i] = drp[i];
    }
    std::copy(st.dp0 + subframe_samples, st.dp0 + history + subframe_samples, st.dp0);
}

// The lattice synthesis filter over n samples. The memory v is unbounded
// inside a stretch (each sum is clamped to 32 bits) and saturated when the
// stretch ends.
void short_term_synthesis(int32_t *v, const int32_t rrp[8], const int32_t *wt, int32_t *sr, int n) {
    int32_t mem[8];
    std::copy(v, v + 8, mem);
    for (int k = 0; k < n; ++k) {
        int32_t s = sub(wt[k], mult(rrp[7], mem[7]));
        for (int i = 6; i >= 0; --i) {
            s = sub(s, mult(rrp[i], mem[i]));
            if (i > 0) mem[i + 1] = add(mem[i], mult(rrp[i], s));
        }
        const int32_t out = sat16(s);
        mem[1] = add(mem[0], mult(rrp[0], out));
        mem[0] = out;
        sr[k] = out;
    }
    for (int i = 0; i < 8; ++i) v[i] = sat16(mem[i]);
}

// De-emphasis and upscaling. msr stays within 8 * 32768, so its product
// with 28672 needs 64 bits but the sum never leaves 32 bits.
void postprocess(int32_t &msr, const int32_t *sr, int16_t *samples) {
    for (int k = 0; k < frame_samples; ++k) {
        msr = add(sr[k], mult(msr, 28672));
        samples[k] = static_cast<int16_t>(sat16(2 * static_cast<int64_t>(msr)) & ~7);
    }
}

}  // namespace
}  // namespace sona::gsm

extern "C" int32_t gsm_decode(GsmState *st, const uint8_t *frame, int16_t *samples) {
    using namespace sona::gsm;
    Frame f;
    if (!unpack_frame(frame, f)) return 0;

    int32_t wt[frame_samples];
    for (int k = 0; k < 4; ++k) decode_subframe(*st, f.sub[k], wt + k * subframe_samples);

    const LarRows rows = decode_lars(*st, f.LARc);
    int32_t sr[frame_samples];
    for (int s = 0; s < 4; ++s) {
        int32_t rrp[8];
        stretch_rp(rows, s, rrp);
        const int start = stretch_start[s];
        short_term_synthesis(st->v, rrp, wt + start, sr + start, stretch_start[s + 1] - start);
    }
    postprocess(st->msr, sr, samples);
    return frame_samples;
}
