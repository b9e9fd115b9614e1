// Stochastic codebook of the CELP codec: the search for the ternary
// codeword that best matches what the adaptive codebook left of the target,
// the scaling of its gain by the pitch predictor's success, and the 5-bit
// gain quantiser.
#pragma once

#include <span>

#include "codecs/celp/tables.hpp"

namespace sona::celp {

struct CodebookChoice {
    int code;    // 0..search_size-1; the codeword starts at stochastic_codebook[510 - 2 code]
    float gain;  // unquantised gain
};

// Searches codes 0..search_size-1 (code 0 alone when search_size is below 2)
// for the codeword whose filtered version best matches target; h is the
// impulse response of the weighted synthesis filter. fast scores on the
// even-indexed samples only. Equal scores go to the later codeword.
CodebookChoice codebook_search(std::span<const float> target, std::span<const float> h,
                               int search_size, bool fast);

// Factor for the codebook gain from how much of the pitch-search target
// (target_save, energy target_energy) the pitch contribution removed, leaving
// the codebook target: 0.2 to 1.4 times the root of the correlation ratio.
float pitch_scaling(std::span<const float> target_save, std::span<const float> target,
                    float target_energy);

// The gainlog5 level nearest to gain (the lower one on a tie), and its index.
float quantise_codebook_gain(float gain, int &index);

// gain = gainlog5[index] for a 5-bit index; other widths leave gain alone.
void decode_codebook_gain(int index, int bits, float &gain);

// Excitation of a code: gain times the codeword, out.size() samples.
void codeword(int code, float gain, std::span<float> out);

}  // namespace sona::celp
