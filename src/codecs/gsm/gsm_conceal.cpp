// A GSM decoder brought to the signal that played in its place during a
// loss: the decoding steps run backwards over the samples played give the
// memories decoding them would have left.
#include <algorithm>

#include "codecs/gsm/gsm_arith.hpp"
#include "codecs/gsm/gsm_lpc.hpp"
#include "codecs/gsm/gsm_state.hpp"

namespace sona {

void gsm_follow(GsmState *st, const int16_t *played, int32_t count) {
    using namespace gsm;
    // The long-term history and the eight lattice memories, and one more
    // sample for the de-emphasis of the first.
    constexpr int32_t kOrder = 8, kNeeded = history + kOrder + 1;
    if (count < kNeeded) return;
    played += count - kNeeded;

    // Upscaling and de-emphasis undone: msr is half the output sample, and
    // sr what the synthesis filter gave.
    int32_t msr = played[0] / 2;
    int32_t rp[8];
    const int32_t *lars = st->LARpp[st->j ^ 1];  // the last frame's
    stretch_rp({lars, lars}, 3, rp);
    int32_t v[8] = {};
    for (int32_t k = 1; k < kNeeded; ++k) {
        const int32_t m = played[k] / 2;
        const int32_t sr = sat16(int64_t{m} - mult(msr, 28672));
        msr = m;
        // The synthesis lattice run backwards: from its output sr and
        // memories v to its input, the residual, and the memories after it.
        int32_t s = sr, next[8];
        next[0] = sr;
        for (int i = 0; i < 7; ++i) {
            next[i + 1] = sat16(int64_t{v[i]} + mult(rp[i], s));
            s = add(s, mult(rp[i], v[i]));
        }
        const int32_t residual = sat16(int64_t{s} + mult(rp[7], v[7]));
        std::copy(next, next + 8, v);
        // The first kOrder residuals depend on memories from before the
        // samples; the rest are the decoder's long-term history.
        if (k > kOrder) st->dp0[k - kOrder - 1] = residual;
    }
    std::copy(v, v + 8, st->v);
    st->msr = msr;
}

void gsm_resume_after_loss(GsmState *st, const int16_t *played, int32_t count) {
    gsm_follow(st, played, count);
    // The residual of a stand-in is a guess, which the long-term predictor
    // would carry on at full weight; at half weight the packet after a loss
    // is closer to what it would have been without the loss.
    for (int32_t i = 0; i < gsm::history; ++i) st->dp0[i] /= 2;
}

}  // namespace sona
