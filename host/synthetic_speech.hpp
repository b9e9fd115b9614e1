// Synthetic speech-like material at 8000 samples/s, the same samples on
// every machine: test and benchmark input, and the sona tool's bench and demo.
#pragma once

#include <cstdint>
#include <vector>

namespace sona::measure {

// A sustained vowel: a glottal pulse train at f0 Hz through three formant
// resonators, peak amplitude about `amplitude`, 8000 samples/s.
std::vector<int16_t> vowel(double f0, double seconds, double amplitude = 8000.0);

// Speech-like material: voiced stretches with a gliding pitch and changing
// vowels, unvoiced bursts and short pauses, repeating every two seconds.
std::vector<int16_t> speech_like(double seconds);

}  // namespace sona::measure
