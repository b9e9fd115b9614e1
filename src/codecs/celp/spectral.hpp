// Short-term spectral model of the CELP codec: input high-pass, windowed LPC
// analysis, quantised line spectral pairs and their interpolation, and the
// conversion of LSPs back to predictor coefficients.
#pragma once

#include <span>

#include "codecs/celp/filters.hpp"
#include "codecs/celp/tables.hpp"

namespace sona::celp {

constexpr float kBandwidthExpansion = 0.994127f;  // omega of the LPC analysis
constexpr float kGamma = 0.8f;                    // perceptual weighting factor

// Fills win with a Hamming window of win.size() points.
void hamming_window(std::span<float> win);

// The input high-pass filter, in place; both memories carry over between frames.
void highpass(std::span<float> x, FilterMemory<2> &zero_mem, FilterMemory<2> &pole_mem);

// LPC analysis of a windowed block: autocorrelation, Levinson-Durbin and
// bandwidth expansion by omega. A block without energy gives 1, 0, ..., 0.
Predictor lpc_analysis(std::span<const float> speech, std::span<const float> win, float omega);

// The ten quantised LSPs of a predictor, searched directly on the quantiser
// levels: index[i] is the level of LSP i and freq[i] its normalised frequency.
void quantise_lsps(const Predictor &pc, Lsps &freq, std::array<int, kOrder> &index);

// Predictor of ten LSPs (normalised frequencies).
Predictor lsps_to_predictor(const Lsps &freq);

// Decoder side of the LSP quantiser: the frequencies of the level numbers.
Lsps decode_lsps(const std::array<int, kOrder> &index);

// The LSPs of subframe s (0..3) between the previous and the current frame.
Lsps interpolate_lsps(const Lsps &old_lsps, const Lsps &new_lsps, int s);

}  // namespace sona::celp
