// gsm_encode: one 160-sample frame into one 33-byte GSM 06.10 frame.
#include <algorithm>

#include "codecs/gsm/gsm_arith.hpp"
#include "codecs/gsm/gsm_frame.hpp"
#include "codecs/gsm/gsm_lpc.hpp"
#include "codecs/gsm/gsm_lpc_analysis.hpp"
#include "codecs/gsm/gsm_ltp.hpp"
#include "codecs/gsm/gsm_rpe.hpp"
#include "codecs/gsm/gsm_state.hpp"
#include "codecs/gsm/gsm_tables.hpp"

namespace sona::gsm {
namespace {

// Downscaling and pre-emphasis. There is no offset compensation: the
// downscaled samples feed the pre-emphasis directly.
void preprocess(GsmState &st, const int16_t *samples, int32_t *so) {
    int32_t prev = st.mp;
    for (int k = 0; k < frame_samples; ++k) {
        const int32_t SO = (samples[k] >> 3) * 4;
        so[k] = SO + mult(prev, -28672);
        prev = SO;
    }
    st.z1 = prev;
    st.L_z2 = prev * 32768;
    st.mp = prev;
}

// Long-term prediction and RPE coding of one subframe; rebuilds the
// subframe's reconstructed residual dp[0..39] as the decoder will.
void encode_subframe(const int32_t *d, int32_t *dp, bool reduced, Subframe &out) {
    const LtpParams ltp = ltp_parameters(d, dp, reduced);
    out.Nc = ltp.Nc;
    out.bc = ltp.bc;

    int32_t dpp[subframe_samples];
    int32_t e[subframe_samples];
    for (int i = 0; i < subframe_samples; ++i) {
        dpp[i] = mult(gsm_QLB[ltp.bc], dp[i - ltp.Nc]);
        e[i] = sub(d[i], dpp[i]);
    }
    int32_t ep[subframe_samples];
    rpe_encode(e, out, ep);
    for (int i = 0; i < subframe_samples; ++i) dp[i] = add(dpp[i], ep[i]);
}

}  // namespace
}  // namespace sona::gsm

extern "C" int32_t gsm_encode(GsmState *st, const int16_t *samples, uint8_t *frame) {
    using namespace sona::gsm;
    int32_t so[frame_samples];
    preprocess(*st, samples, so);

    Frame f;
    f.LARc = code_lars(reflection_coefficients(autocorrelation(so)));
    const LarRows rows = decode_lars(*st, f.LARc);
    for (int s = 0; s < 4; ++s) {
        int32_t rp[8];
        stretch_rp(rows, s, rp);
        const int start = stretch_start[s];
        short_term_analysis(st->u, rp, so + start, stretch_start[s + 1] - start);
    }

    for (int k = 0; k < 4; ++k)
        encode_subframe(so + k * subframe_samples, st->dp0 + history + k * subframe_samples,
                        st->ltp_cut != 0, f.sub[k]);
    std::copy(st->dp0 + frame_samples, st->dp0 + frame_samples + history, st->dp0);

    pack_frame(f, frame);
    return frame_bytes;
}
