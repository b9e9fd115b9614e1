// The CELP decoder's postfilter: formant emphasis A(z/0.5)/A(z/0.8), a
// first-order spectral tilt correction and a gain that matches the power of
// the output to that of the synthesised speech; then the overload guard.
#pragma once

#include <span>

#include "codecs/celp/filters.hpp"
#include "codecs/celp/tables.hpp"

namespace sona::celp {

struct PostfilterMemory {
    FilterMemory<kOrder> zero_mem;  // numerator A(z/0.5)
    FilterMemory<kOrder> pole_mem;  // denominator 1/A(z/0.8)
    float tilt_mem;                 // last input of the tilt filter
    float power_in;                 // smoothed power of the synthesised speech
    float power_out;                // smoothed power of the postfiltered speech
};

// Postfilters one subframe of synthesised speech v, in place, with the
// subframe's predictor pc.
void postfilter(PostfilterMemory &mem, const Predictor &pc, std::span<float> v);

// Tilt factor of a postfilter denominator: -k1/2 for a positive first
// reflection coefficient k1 (limited to 1), else 0.
float tilt_factor(Predictor pp);

// Scales v by 0.05 while it holds 10 or more samples beyond +-32768, or 5 or
// more whose magnitudes sum beyond 10^6; at most 8 times. Non-finite samples
// are not counted.
void overload_guard(std::span<float> v);

// Zeroes every memory that holds a non-finite value.
void clear_non_finite(PostfilterMemory &mem);

}  // namespace sona::celp
