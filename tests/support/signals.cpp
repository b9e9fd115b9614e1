/*
 * Makes noise at 8000 samples/s with integer generator steps, so a seed repeats exactly.
 */
#include "support/signals.hpp"

#include <cmath>

namespace sona::test {

std::vector<int16_t> white_noise(double seconds, double amplitude, uint32_t seed) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * 8000.0));
    uint32_t s = seed ? seed : 1;
    for (auto &v : out) {
        s = s * 1664525u + 1013904223u;
        // The upper 24 bits map to -1 up to just below 1.
        const double u = (static_cast<double>(s >> 8) / 16777216.0) * 2 - 1;
        v = static_cast<int16_t>(std::lround(u * amplitude));
    }
    return out;
}

}  // namespace sona::test
