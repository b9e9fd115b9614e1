/*
 * Turns LAR codes into the reflection coefficients of each stretch, the same way for encoder and
 * decoder. decode_lars runs once per frame, then stretch_rp blends the two rows it returned.
 */
#include "codecs/gsm/gsm_lpc.hpp"

#include "codecs/gsm/gsm_arith.hpp"
#include "codecs/gsm/gsm_tables.hpp"

namespace sona::gsm {
namespace {

// Three slopes, 2, 1 and 1/4, that meet at the breaks: 11059 gives 22118 and 20070 gives 31129
// from either side.
int32_t LARp_to_rp(int32_t LARp) {
    const int32_t t = LARp < 0 ? -LARp : LARp;
    const int32_t r = t < 11059 ? 2 * t : (t < 20070 ? t + 11059 : (t >> 2) + 26112);
    return LARp < 0 ? -r : r;
}

}  // namespace

LarRows decode_lars(GsmState &st, const std::array<int32_t, 8> &LARc) {
    int32_t *cur = st.LARpp[st.j];
    for (int i = 0; i < 8; ++i) {
        const int32_t t = shl(LARc[i] + lar_MIC[i], 10) - 2 * lar_B[i];
        cur[i] = 2 * mult(lar_INVA[i], t);
    }
    // prev is now the row the next call overwrites, so the returned rows last only until then.
    st.j ^= 1;
    return {st.LARpp[st.j], cur};
}

void stretch_rp(LarRows rows, int stretch, int32_t rp[8]) {
    for (int i = 0; i < 8; ++i) {
        const int32_t p = rows.prev[i];
        const int32_t c = rows.cur[i];
        int32_t LARp;
        switch (stretch) {
            // Each term is shifted on its own, which fixes the rounding: p = 3, c = 0 gives 0 + 0
            // + 1 = 1, not 9 >> 2 = 2.
            case 0: LARp = (p >> 2) + (c >> 2) + (p >> 1); break;
            case 1: LARp = (p >> 1) + (c >> 1); break;
            case 2: LARp = (p >> 2) + (c >> 2) + (c >> 1); break;
            default: LARp = c; break;
        }
        rp[i] = LARp_to_rp(LARp);
    }
}

}  // namespace sona::gsm
