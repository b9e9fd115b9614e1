// Synthetic test material and quality measures shared by tests and
// benchmarks. The speech material and the measures live in measure/, which
// the sona tool uses too; their names are repeated here so that tests read
// them all from one namespace.
#pragma once

#include <cstdint>
#include <vector>

#include "quality.hpp"
#include "synthetic_speech.hpp"

namespace sona::test {

using measure::best_delay;
using measure::rms;
using measure::segmental_snr_db;
using measure::snr_db;
using measure::speech_like;
using measure::vowel;

// Uniform white noise of the given peak amplitude; the same seed gives the same samples.
std::vector<int16_t> white_noise(double seconds, double amplitude, uint32_t seed = 1);

}  // namespace sona::test
