// Loss concealment in the packet layer: the level of a stand-in for lost
// packets over the time since the loss began, and the hand-over from a
// concealed stretch to the first packet decoded after it.
#pragma once

#include <cstdint>

#include "sample_rate.hpp"

struct SonaDecState;

namespace sona {

// A loss keeps full level for 10 ms, then fades linearly to nothing at 60 ms
// (in samples at 8000 samples/s; a faster codec's scale multiplies them).
inline constexpr int32_t kFullLevelSamples = samples_of_ms(10);
inline constexpr int32_t kFadeEndSamples = samples_of_ms(60);

// Level of the stand-in `elapsed` samples into a loss, 1 down to 0, for a
// codec of the given rate scale (sample_rate.hpp).
constexpr float conceal_level(int32_t elapsed, int32_t scale) {
    const int32_t full = kFullLevelSamples * scale, end = kFadeEndSamples * scale;
    if (elapsed < full) return 1.0f;
    if (elapsed >= end) return 0.0f;
    return static_cast<float>(end - elapsed) / static_cast<float>(end - full);
}

// Called by packet decoding before the frames of the first voice packet
// after a loss: brings the codec's memories to the level the stand-in ended at.
void resume_codec(SonaDecState &dec);

// Counts one lost packet stood in for, which the sequence rule weighs
// against the next gap.
void count_concealed(SonaDecState &dec);

// Called by packet decoding with the n samples it has just written after a
// concealed stretch: joins them to the stand-in's continuation.
void end_loss(SonaDecState &dec, int16_t *samples, int32_t n);

}  // namespace sona
