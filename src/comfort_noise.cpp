#include "comfort_noise.hpp"

#include <algorithm>

namespace sona {
namespace {

// The generator shared by the decoders of a thread that follow sona_state.
thread_local uint16_t thread_noise_seed = 0xFFFF;

}  // namespace

void comfort_noise(SonaDecState &dec, int16_t *out, int32_t m) {
    const int64_t a = std::clamp(settings_of(dec).noise_level, 0, 32767);
    uint16_t &seed = dec.has_own_settings ? dec.noise_seed : thread_noise_seed;
    uint32_t x = seed;
    for (int32_t i = 0; i < m; ++i) {
        const uint32_t feedback = ((x >> 1) ^ (x >> 2)) & 1;
        x = (x >> 1) | (feedback << 15);
        out[i] = static_cast<int16_t>((a * (static_cast<int64_t>(x) - 32767)) >> 15);
    }
    seed = static_cast<uint16_t>(x);
}

}  // namespace sona
