// OpenLPC decoder: 7 bytes -> one frame of 320 or 250 samples. Each half
// frame is voiced (a falling-ramp pulse train) or noise; the reflection
// coefficients glide from the previous frame's over the whole frame.
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "codecs/common/lpc_steps.hpp"
#include "codecs/openlpc/openlpc_decoder.hpp"
#include "codecs/openlpc/openlpc_format.hpp"
#include "sona_codecs.h"

namespace {

// The ten coefficients of the 40-bit block in bytes 2..6 of a frame.
sona::lpc::Coefs unpack_coefficients(const uint8_t *frame) {
    uint64_t block = 0;
    for (int i = 4; i >= 0; --i) block = (block << 8) | frame[2 + i];
    sona::lpc::Coefs k;
    for (int m = sona::lpc::kOrder - 1; m >= 0; --m) {
        const int bits = sona::openlpc::parambits[m];
        const auto code = static_cast<uint8_t>((block & ((1u << bits) - 1)) << (8 - bits));
        block >>= bits;
        k[m] = static_cast<float>(static_cast<int8_t>(code)) / 128.0f;
    }
    for (int m = 0; m < 2; ++m)
        k[m] = static_cast<float>(std::sin(static_cast<double>(k[m]) * sona::openlpc::kHalfPi));
    return k;
}

}  // namespace

extern "C" {

OpenlpcDecoderState *create_openlpc_decoder_state(void) {
    return new (std::nothrow) OpenlpcDecoderState{};
}

void init_openlpc_decoder_state(OpenlpcDecoderState *st, int32_t frame_len) {
    st->old_period = 0.0f;
    st->old_gain = 0.0f;
    st->old_k.fill(0.0f);
    st->lattice.fill(0.0f);
    st->pulse = 0.0f;
    st->pitch_counter = 0;
    st->frame_len = sona::openlpc::frame_length(frame_len);
    st->buffer_len = sona::openlpc::buffer_length(st->frame_len);
}

int32_t openlpc_decode(const uint8_t *frame, int16_t *samples, OpenlpcDecoderState *st) {
    float per = 0.0f;
    if (frame[0] != 0)
        per = 25.0f * std::exp(static_cast<float>(frame[0]) * sona::openlpc::logmaxminper *
                               (1.0f / 256.0f));
    const auto gain = static_cast<float>((std::exp(static_cast<float>(frame[1]) / 256.0f) - 1.0f) *
                                         5.820721769499418);
    return sona::openlpc::synthesise_frame(
        *st, {(frame[1] & 1) ? per : 0.0f, (frame[1] & 2) ? per : 0.0f}, gain,
        unpack_coefficients(frame), samples);
}

void destroy_openlpc_decoder_state(OpenlpcDecoderState *st) { delete st; }

}  // extern "C"

int32_t sona::openlpc::synthesise_frame(OpenlpcDecoderState &st, std::array<float, 2> periods,
                                        float gain, const sona::lpc::Coefs &k, int16_t *samples) {
    const int F = st.frame_len;
    const int H = F / 2;
    const auto B = static_cast<float>(st.buffer_len);

    sona::lpc::Coefs dk;
    const float inv_f = 1.0f / static_cast<float>(F);
    for (int m = 0; m < sona::lpc::kOrder; ++m) dk[m] = (k[m] - st.old_k[m]) * inv_f;

    // The excitation of both halves first, then the lattice over the whole
    // frame with the gliding coefficients.
    std::array<float, sona::openlpc::kMaxFrame> x;
    float pulse = st.pulse;
    int32_t counter = st.pitch_counter;
    float g = st.old_gain;
    float dg = (gain - st.old_gain) * (1.0f / static_cast<float>(H));
    float *e = x.data();
    for (int half = 0; half < 2; ++half) {
        const float np = periods[half];
        // An odd frame length gives the second half the extra sample.
        float *const end = e + (half == 0 ? H : F - H);
        if (np == 0.0f) {
            const float A = std::sqrt(3.0f / B);
            counter = 0;
            for (; e != end; ++e) {
                st.noise = st.noise * 1664525u + 1013904223u;
                *e = (static_cast<float>(st.noise >> 1) * 0x1p-31f - 0.5f) * g * A;
                g += dg;
            }
        } else {
            // A pulse starts at 0.25 g A and falls by 0.5 g A / p per sample.
            // The period glides between two voiced periods, so it is never 0.
            const float A = std::sqrt(np / B);
            const float start = 0.25f * A;
            const float fall = 0.5f * A;
            float p = np;
            float dp = 0.0f;
            if (st.old_period != 0.0f) {
                p = st.old_period;
                dp = (np - st.old_period) * (1.0f / static_cast<float>(H));
            }
            // Without a glide, p and g and so the fall per sample stay fixed.
            const auto pulses = [&](auto glide) {
                const float fixed_fall = (g / p) * fall;
                for (; e != end; ++e) {
                    if (counter == 0) {
                        pulse = g * start;
                        counter = sona::truncate(p);
                    } else {
                        --counter;
                        pulse -= glide ? (g / p) * fall : fixed_fall;
                    }
                    *e = pulse;
                    if (glide) {
                        p += dp;
                        g += dg;
                    }
                }
            };
            if (dp == 0.0f && dg == 0.0f)
                pulses(std::false_type());
            else
                pulses(std::true_type());
        }
        st.old_period = np;
        g = gain;
        dg = 0.0f;
    }

    sona::lpc::synthesise<true>(std::span(x.data(), F), samples, st.old_k, dk, st.lattice);

    st.pulse = pulse;
    st.pitch_counter = counter;
    st.old_gain = gain;
    st.old_k = k;
    return F;
}
