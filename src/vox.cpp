// Voice activation: a mean-amplitude threshold with a hangover in samples.
#include <cstdlib>
#include <new>

#include "levels.hpp"
#include "states.hpp"

extern "C" {

SonaVox *sonaNewVOX(int32_t hangover, int32_t level) {
    return new (std::nothrow) SonaVox{hangover, sona::vox_threshold_of_level(level), 0};
}

int32_t sonaVOX(SonaVox *vox, const int16_t *samples, int32_t count) {
    if (!vox) return 0;
    // Uses up none of the hangover, and keeps a zero count from the division below.
    if (count <= 0 || !samples) return vox->countdown > 0 ? 1 : 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += std::abs(static_cast<int32_t>(samples[i]));
    if (sum / count >= vox->threshold) {
        vox->countdown = vox->hangover;
        return 1;
    }
    // A block counts as voice whole even when the countdown ends inside it: with a hangover of
    // 400, quiet blocks of 160 leave 240, 80 and -80, so three return 1.
    if (vox->countdown > 0) {
        vox->countdown -= count;
        return 1;
    }
    return 0;
}

void sonaDeleteVOX(SonaVox *vox) { delete vox; }

}  // extern "C"
