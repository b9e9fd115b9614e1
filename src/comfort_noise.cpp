/*
 * Steps a shift register kept in the decoder's seed, so noise drawn in several calls continues one
 * sequence.
 */
#include "comfort_noise.hpp"

#include <algorithm>

namespace sona {

void comfort_noise(SonaDecState &dec, int16_t *out, int32_t m) {
    const int64_t a = std::clamp(settings_of(dec).noise_level, 0, 32767);
    uint16_t &seed = dec.noise_seed;
    uint32_t x = seed;
    for (int32_t i = 0; i < m; ++i) {
        // A register of zero feeds back zero and never leaves it.
        const uint32_t feedback = ((x >> 1) ^ (x >> 2)) & 1;
        x = (x >> 1) | (feedback << 15);
        // The factor spans -32767 to 32768, so even a = 32767 peaks at 32767 and fits.
        out[i] = static_cast<int16_t>((a * (static_cast<int64_t>(x) - 32767)) >> 15);
    }
    seed = static_cast<uint16_t>(x);
}

}  // namespace sona
