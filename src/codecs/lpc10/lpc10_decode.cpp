// The LPC-10 decoder's entry points: one call decodes one frame into 180
// samples.
#include <new>

#include "codecs/lpc10/lpc10_decoder.hpp"
#include "sona_codecs.h"

using namespace sona::lpc10;

namespace {

// The noise generator carries on: it is seeded when the state is made.
void reset(DecoderState &st) {
    const Noise noise = st.noise;
    st = DecoderState{};
    st.noise = noise;
    st.held_pitch = 60;
    st.fill = kFrameSamples;
    st.previous_rms = 1.0f;
    st.first_frame = 1;
}

int32_t decode(const uint8_t *frame, int16_t *samples, DecoderState *st, bool vbr,
               int32_t *frame_bytes) {
    const FrameCodes codes = unpack_frame(frame, vbr, frame_bytes);
    synthesise(*st, decode_codes(codes, vbr, st->held_pitch), samples);
    return kFrameSamples;
}

}  // namespace

extern "C" {

Lpc10DecoderState *create_lpc10_decoder_state(void) {
    return new (std::nothrow) Lpc10DecoderState();
}

Lpc10DecoderState *init_lpc10_decoder_state(Lpc10DecoderState *st) {
    if (st) reset(*st);
    return st;
}

int32_t lpc10_decode(const uint8_t *frame, int16_t *samples, Lpc10DecoderState *st) {
    int32_t length = 0;
    return decode(frame, samples, st, false, &length);
}

int32_t vbr_lpc10_decode(const uint8_t *frame, int16_t *samples, Lpc10DecoderState *st,
                         int32_t *frame_bytes) {
    return decode(frame, samples, st, true, frame_bytes);
}

void destroy_lpc10_decoder_state(Lpc10DecoderState *st) { delete st; }

}  // extern "C"
