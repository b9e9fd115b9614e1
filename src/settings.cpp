// The process-wide settings record, the hints that change it, and the
// settings of their own that encoder and decoder states take on their
// first hint.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "levels.hpp"
#include "numeric.hpp"
#include "sona.h"
#include "states.hpp"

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
    .opus_bit_rate = 12000,
    .opus_expected_loss = 0,
    .opus_complexity = 10,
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

namespace {

// Serialises sonaHint with the copies states take of sona_state, so that a
// state's first hint never reads a record half written. Encoders and
// decoders that follow sona_state read it without the lock.
std::mutex hint_lock;

void apply_hint(SonaSettings &s, int32_t hint, int32_t value) {
    switch (hint) {
        case SONA_HINT_QUALITY_HIGH:
            s.celp_search_size = 256, s.gsm_ltp_cut = 0, s.celp_fast = 0;
            s.opus_bit_rate = 20000;
            break;
        case SONA_HINT_QUALITY_MEDIUM:
            s.celp_search_size = 128, s.gsm_ltp_cut = 1, s.celp_fast = 1;
            s.opus_bit_rate = 12000;
            break;
        case SONA_HINT_QUALITY_LOW:
            s.celp_search_size = 32, s.gsm_ltp_cut = 1, s.celp_fast = 1;
            s.opus_bit_rate = 8000;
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
        case SONA_HINT_OPUS_BITRATE: s.opus_bit_rate = std::clamp(value, 6000, 40000); break;
        case SONA_HINT_OPUS_EXPECTED_LOSS: s.opus_expected_loss = std::clamp(value, 0, 30); break;
        case SONA_HINT_OPUS_COMPLEXITY: s.opus_complexity = std::clamp(value, 0, 10); break;
        default: break;
    }
}

// A state's settings, made its own from sona_state at its first hint.
void hint_state(SonaSettings &own, bool &has_own, int32_t hint, int32_t value) {
    if (!has_own) {
        const std::lock_guard<std::mutex> guard(hint_lock);
        own = sona_state;
        has_own = true;
    }
    apply_hint(own, hint, value);
}

}  // namespace

extern "C" void sonaHint(int32_t hint, int32_t value) {
    const std::lock_guard<std::mutex> guard(hint_lock);
    apply_hint(sona_state, hint, value);
}

extern "C" void sonaEncStateHint(SonaEncState *enc, int32_t hint, int32_t value) {
    if (enc) hint_state(enc->own_settings, enc->has_own_settings, hint, value);
}

extern "C" void sonaDecStateHint(SonaDecState *dec, int32_t hint, int32_t value) {
    if (!dec) return;
    hint_state(dec->own_settings, dec->has_own_settings, hint, value);
    dec->last_error = SONA_ERROR_NONE;
}
