// The process-wide settings record and the hints that change it.
#include <algorithm>
#include <cmath>

#include "levels.hpp"
#include "numeric.hpp"
#include "sona.h"

SonaSettings sona_state = {
    .gsm_ltp_cut = 0,
    .celp_search_size = 256,
    .celp_fast = 0,
    .use_sequence = 1,
    .vox = 0,
    .vox_threshold = 1448,
    .vox_hangover = 4000,
    .silence = 0,
    .noise_level = 304,
};

namespace sona {

int32_t level_amplitude(double level_units) {
    constexpr double L = 0.010397177190355385;  // ln(32767) / 1000
    double a = std::exp(level_units * L);
    // exp may land one ulp below an exact integer result; snap such values up.
    const double up = std::ceil(a);
    if (up - a < 1e-9 * up) a = up;
    return truncate(a);
}

}  // namespace sona

extern "C" void sonaHint(int32_t hint, int32_t value) {
    auto &s = sona_state;
    switch (hint) {
        case SONA_HINT_QUALITY_HIGH:
            s.celp_search_size = 256, s.gsm_ltp_cut = 0, s.celp_fast = 0;
            break;
        case SONA_HINT_QUALITY_MEDIUM:
            s.celp_search_size = 128, s.gsm_ltp_cut = 1, s.celp_fast = 1;
            break;
        case SONA_HINT_QUALITY_LOW:
            s.celp_search_size = 32, s.gsm_ltp_cut = 1, s.celp_fast = 1;
            break;
        case SONA_HINT_CELP_SEARCH: s.celp_search_size = std::clamp(value, 32, 256); break;
        case SONA_HINT_SEQUENCE: s.use_sequence = value; break;
        case SONA_HINT_VOX: s.vox = value; break;
        case SONA_HINT_VOX_LEVEL:
            s.vox_threshold = value > 1000 ? 1 : sona::vox_threshold_of_level(std::max(value, 0));
            break;
        case SONA_HINT_VOX_HANGOVER: s.vox_hangover = value; break;
        case SONA_HINT_SILENCE: s.silence = value; break;
        case SONA_HINT_NOISE_LEVEL:
            s.noise_level = value > 1000 ? 32767 : sona::noise_level_of_level(std::max(value, 0));
            break;
        default: break;
    }
}
