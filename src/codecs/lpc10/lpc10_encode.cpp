// The LPC-10 encoder's entry points: one call codes 180 samples into one
// frame.
#include <new>

#include "codecs/lpc10/lpc10_encoder.hpp"
#include "sona_codecs.h"

using namespace sona::lpc10;

namespace {

// Clears all signal history and per-slot results, then sets the fields that do not start at zero.
void reset(EncoderState &st) {
    st = EncoderState{};
    // Positions 307..462 are 156 samples, the longest window analyse_spectrum has room for.
    st.voicing_window[3] = {307, 462};
    st.analysis_window[3] = {307, 462};
    st.onset_den = 1.0f;
    st.ring_read = 1;
    // Ring positions count from 1; writing starts eight places ahead of reading.
    st.ring_write = 9;

    st.dither = 20.0f;
    st.snr = 1024.0f;
    st.voiced_low = 3000;
    st.unvoiced_low = 93;
    st.voiced_full = 3000;
    st.unvoiced_full = 187;
    st.previous_full = 187;
    st.scaled_unvoiced_full = 187;
    st.previous_low = 93;
    st.scaled_unvoiced_low = 93;
}

}  // namespace

extern "C" {

// The state comes back zeroed, without the start values of reset(), so init must run before the
// first frame. Returns null when memory runs out.
Lpc10EncoderState *create_lpc10_encoder_state(void) {
    return new (std::nothrow) Lpc10EncoderState();
}

Lpc10EncoderState *init_lpc10_encoder_state(Lpc10EncoderState *st) {
    if (st) reset(*st);
    return st;
}

// The frame needs room for 7 bytes even where the returned length is 1 or 4, as pack_frame writes
// them all.
int32_t lpc10_encode_int(const int16_t *samples, uint8_t *frame, Lpc10EncoderState *st,
                         int32_t vbr) {
    std::array<float, kFrameSamples> x;
    for (int32_t n = 0; n < kFrameSamples; ++n) x[n] = static_cast<float>(samples[n]) / 32768.0f;
    return pack_frame(quantise(analyse(*st, x)), vbr != 0, frame);
}

int32_t lpc10_encode(const int16_t *samples, uint8_t *frame, Lpc10EncoderState *st) {
    return lpc10_encode_int(samples, frame, st, 0);
}

int32_t vbr_lpc10_encode(const int16_t *samples, uint8_t *frame, Lpc10EncoderState *st) {
    return lpc10_encode_int(samples, frame, st, 1);
}

void destroy_lpc10_encoder_state(Lpc10EncoderState *st) { delete st; }

}  // extern "C"
