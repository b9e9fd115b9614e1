// LPC 4800 loss concealment: the last frame's period, gain and coefficients
// once more. The next frame glides from them as from any frame.
#include <algorithm>

#include "codecs/lpc/lpc_decoder.hpp"

namespace sona::lpc {

int32_t conceal(LpcDecoderState &st, int16_t *samples) {
    synthesise_frame(st, st.old_period, st.old_gain, samples);
    return kFrame;
}

void fade(LpcDecoderState &st, float level) {
    st.old_gain *= level;
    for (float &b : st.lattice) b *= level;
}

}  // namespace sona::lpc
