// LPC 4800 bit/s decoder: 12 bytes -> 160 samples. Each frame is
// synthesised with the parameters of the frame before it.
#include <array>
#include <cmath>
#include <new>

#include "codecs/lpc/lpc_decoder.hpp"
#include "sona_codecs.h"

namespace {

using sona::lpc::kFrame;

// The decoder's noise generator. An odd value shifts in 0xFFF6, which
// leaves bit 15 set; the value stays 16-bit.
uint32_t PNrandom(uint32_t &x) {
    x = (x & 1) ? (x >> 1) ^ 0xFFF6u : x >> 1;
    return x;
}

}  // namespace

void sona::lpc::synthesise_frame(LpcDecoderState &st, float per, float gain, int16_t *samples) {
    float p = st.old_period;
    float g = st.old_gain;
    float dp = 0.0f;
    float dg = 0.0f;
    if (st.old_period == 0.0f) {
        st.pitch_counter = 0;
    } else if (per != 0.0f) {
        dp = (per - st.old_period) * 0.00625f;  // over the 160 samples
        dg = (gain - st.old_gain) * 0.00625f;
    }

    // The excitation first, then the lattice with the previous frame's
    // coefficients over the whole block.
    std::array<float, kFrame> x;
    int32_t counter = st.pitch_counter;
    for (float &e : x) {
        e = 0.0f;
        if (p == 0.0f) {
            const auto r = static_cast<float>(static_cast<int32_t>(PNrandom(st.noise)) - 32768);
            e = g * 4.84436023e-05f * r;  // 1.5874 / 32768
        } else if (counter == 0) {
            counter = sona::truncate(p);
            e = g;
        } else {
            --counter;
        }
        p += dp;
        g += dg;
    }
    synthesise<false>(x, samples, st.old_k, {}, st.lattice);

    st.pitch_counter = counter;
    st.old_period = per;
    st.old_gain = gain;
}

extern "C" {

LpcDecoderState *create_lpc_decoder_state(void) { return new (std::nothrow) LpcDecoderState{}; }

void init_lpc_decoder_state(LpcDecoderState *st) {
    st->old_period = 0.0f;
    st->old_gain = 0.0f;
    st->old_k.fill(0.0f);
    st->lattice.fill(0.0f);
    st->pitch_counter = 0;
}

int32_t lpc_decode(const uint8_t *frame, int16_t *samples, LpcDecoderState *st) {
    const float per = static_cast<float>(frame[0]) * 0.5f;
    const float gain0 = static_cast<float>(frame[1]) * (1.0f / 256.0f);
    const float gain = std::fabs(per) >= sona::lpc::kEpsilon ? gain0 / std::sqrt(240.0f / per)
                                                             : gain0 / 8.94427204f;  // sqrt(80)

    sona::lpc::synthesise_frame(*st, per, gain, samples);
    for (int m = 0; m < sona::lpc::kOrder; ++m)
        st->old_k[m] = static_cast<float>(static_cast<int8_t>(frame[2 + m])) * (1.0f / 128.0f);
    return kFrame;
}

void destroy_lpc_decoder_state(LpcDecoderState *st) { delete st; }

}  // extern "C"
