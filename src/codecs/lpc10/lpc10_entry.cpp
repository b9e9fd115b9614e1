// The LPC-10 entry points: one call codes 180 samples into one frame, one
// call decodes one frame into 180 samples.
#include <new>

#include "codecs/lpc10/lpc10_decoder.hpp"
#include "codecs/lpc10/lpc10_encoder.hpp"
#include "sona_codecs.h"

using namespace sona::lpc10;

namespace {

// Restarting in mid-stream drops the frames still in flight as well as the filter memories.
void reset(EncoderState &st) {
    st = EncoderState{};
    st.voicing_window[3] = {307, 462};
    st.analysis_window[3] = {307, 462};
    st.onset_den = 1.0f;
    st.ring_read = 1;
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

// Zeroes the synthesis memories and sets what the first frame is built on while it has no real
// predecessor.
void reset(DecoderState &st) {
    st = DecoderState{};
    // Lag for frames that carry none, until a fully voiced frame replaces it in decode_codes.
    st.held_pitch = 60;
    // The buffer starts out holding one frame of zeros, which gives the output its one-frame
    // delay.
    st.fill = kFrameSamples;
    st.previous_rms = 1.0f;
    st.first_frame = 1;
}

// Frames must be decoded once each and in stream order, because decode_codes may update held_pitch
// for the frames after. Neither st nor frame_bytes may be null.
int32_t decode(const uint8_t *frame, int16_t *samples, DecoderState *st, bool vbr,
               int32_t *frame_bytes) {
    const FrameCodes codes = unpack_frame(frame, vbr, frame_bytes);
    synthesise(*st, decode_codes(codes, vbr, st->held_pitch), samples);
    return kFrameSamples;
}

}  // namespace

extern "C" {

Lpc10EncoderState *create_lpc10_encoder_state(void) {
    return new (std::nothrow) Lpc10EncoderState();
}

Lpc10EncoderState *init_lpc10_encoder_state(Lpc10EncoderState *st) {
    if (st) reset(*st);
    return st;
}

int32_t lpc10_encode_int(const int16_t *samples, uint8_t *frame, Lpc10EncoderState *st,
                         int32_t vbr) {
    std::array<float, kFrameSamples> x;
    // -32768 becomes -1.0 and 32767 just under 1. high_pass filters its samples in place, so it
    // needs this copy.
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

Lpc10DecoderState *create_lpc10_decoder_state(void) {
    return new (std::nothrow) Lpc10DecoderState();
}

Lpc10DecoderState *init_lpc10_decoder_state(Lpc10DecoderState *st) {
    if (st) reset(*st);
    return st;
}

int32_t lpc10_decode(const uint8_t *frame, int16_t *samples, Lpc10DecoderState *st) {
    // unpack_frame stores a length in every case; at the fixed rate it is 7 whatever the frame
    // holds, so it is dropped.
    int32_t length = 0;
    return decode(frame, samples, st, false, &length);
}

// frame_bytes receives 1, 4 or 7, the step to the next frame in a packed stream; the return value
// counts samples.
int32_t vbr_lpc10_decode(const uint8_t *frame, int16_t *samples, Lpc10DecoderState *st,
                         int32_t *frame_bytes) {
    return decode(frame, samples, st, true, frame_bytes);
}

void destroy_lpc10_decoder_state(Lpc10DecoderState *st) { delete st; }

}  // extern "C"
