// Spoken English from espeak-ng, for tests and benchmarks that want real
// speech rather than synthetic vowels.
#pragma once

#include <cstdint>
#include <vector>

namespace sona::test {

// About eight seconds of a spoken English passage at 8000 samples/s in an
// espeak-ng voice (a name such as "en-us" or "en-gb+f3", which goes into a
// shell command as it stands), scaled so that its peak is `peak`; empty when
// espeak-ng is not installed.
std::vector<int16_t> espeak_speech(int peak = 12000, const char *voice = "en-us");

// The same passage as espeak-ng speaks it, at its own rate (set in `rate`),
// for material at other rates; empty when espeak-ng is not installed.
std::vector<int16_t> espeak_samples(const char *voice, int32_t &rate);

}  // namespace sona::test
