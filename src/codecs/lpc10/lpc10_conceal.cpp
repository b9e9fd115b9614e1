// LPC-10 loss concealment: the last frame's voicing, pitch, gain and
// coefficients once more. The next frame is interpolated from them as from
// any frame.
#include <algorithm>

#include "codecs/lpc10/lpc10_decoder.hpp"

namespace sona::lpc10 {

int32_t conceal(DecoderState &st, int16_t *samples) {
    const DecodedFrame last{.voice = {st.previous_voicing, st.previous_voicing},
                            .pitch = st.previous_pitch,
                            .rms = st.previous_rms,
                            .rc = st.previous_rc};
    synthesise(st, last, samples);
    return kFrameSamples;
}

void fade(DecoderState &st, float level) {
    st.previous_rms *= level;
    st.previous_epoch_rms *= level;
    for (int32_t i = 0; i < st.fill; ++i) st.buffer[static_cast<size_t>(i)] *= level;
    for (float &y : st.deemphasis_in) y *= level;
    for (float &y : st.deemphasis_out) y *= level;
}

}  // namespace sona::lpc10
