// OpenLPC loss concealment: the last half frame's voicing and period, the
// last gain and coefficients, held over a whole frame. The next frame glides
// from them as from any frame.
#include "codecs/openlpc/openlpc_decoder.hpp"

namespace sona::openlpc {

int32_t conceal(OpenlpcDecoderState &st, int16_t *samples) {
    const sona::lpc::Coefs k = st.old_k;
    return synthesise_frame(st, {st.old_period, st.old_period}, st.old_gain, k, samples);
}

void fade(OpenlpcDecoderState &st, float level) {
    st.old_gain *= level;
    st.pulse *= level;
    for (float &b : st.lattice) b *= level;
}

}  // namespace sona::openlpc
