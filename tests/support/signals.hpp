// Synthetic test material and quality measures shared by tests and benchmarks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sona::test {

// A sustained vowel: a glottal pulse train at f0 Hz through three formant
// resonators, peak amplitude about `amplitude`, 8000 samples/s.
std::vector<int16_t> vowel(double f0, double seconds, double amplitude = 8000.0);

// Uniform white noise of the given peak amplitude; the same seed gives the same samples.
std::vector<int16_t> white_noise(double seconds, double amplitude, uint32_t seed = 1);

// Speech-like material: voiced stretches with a gliding pitch and changing
// vowels, unvoiced bursts and short pauses, repeating every two seconds.
std::vector<int16_t> speech_like(double seconds);

// Signal-to-noise ratio in dB of `test` against `ref`, over the common length,
// with `test` delayed by `delay` samples.
double snr_db(std::span<const int16_t> ref, std::span<const int16_t> test, int delay = 0);

// Mean of per-frame SNRs (frames of `frame` samples, each clamped to -10..60 dB),
// skipping frames where the reference is nearly silent.
double segmental_snr_db(std::span<const int16_t> ref, std::span<const int16_t> test, int delay = 0,
                        int frame = 160);

// The delay in 0..max_delay at which `test` best matches `ref` (cross-correlation).
int best_delay(std::span<const int16_t> ref, std::span<const int16_t> test, int max_delay);

// Root mean square of a block.
double rms(std::span<const int16_t> x);

}  // namespace sona::test
