// Quality of a decoded signal against its reference, after finding the
// codec's delay.
#pragma once

#include <cstdint>
#include <span>

namespace sona::tool {

inline constexpr int kDefaultMaxDelay = 1600;  // 200 ms: a few frames of any codec

struct Quality {
    int delay = 0;                 // samples by which `test` lags `ref`
    double segmental_snr = 0;      // dB, frames of 20 ms, each clamped to -10..60 dB
    double spectral_distance = 0;  // dB, mean log-spectral distance of 20 ms frames
};

Quality measure_quality(std::span<const int16_t> ref, std::span<const int16_t> test,
                        int max_delay = kDefaultMaxDelay);

// Mean over 20 ms frames of the RMS difference in dB between the power
// spectra of `ref` and `test` (test delayed by `delay` samples), over a
// range of 50 dB below each reference frame's strongest bin, skipping frames
// where the reference is nearly silent. 0 for identical signals.
double log_spectral_distance_db(std::span<const int16_t> ref, std::span<const int16_t> test,
                                int delay);

}  // namespace sona::tool
