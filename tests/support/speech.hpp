// Spoken English from espeak-ng, for tests and benchmarks that want real
// speech rather than synthetic vowels.
#pragma once

#include <cstdint>
#include <vector>

namespace sona::test {

// About eight seconds of a spoken English passage at 8000 samples/s, scaled
// so that its peak is `peak`; empty when espeak-ng is not installed.
std::vector<int16_t> espeak_speech(int peak = 12000);

}  // namespace sona::test
