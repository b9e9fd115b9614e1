// Conversion of a 0..1000 level onto a logarithmic amplitude, shared by the
// VOX and comfort-noise hints and the VOX constructor.
#pragma once

#include <cstdint>

namespace sona {

// trunc(exp(level_units * L)) with L = ln(32767) / 1000, computed so that
// exact integer results (32767 at the top of the scale, 1 at the bottom)
// come out exactly whatever the last bit of the math library's exp.
int32_t level_amplitude(double level_units);

// The VOX threshold of a level: 32767^((1000 - level) / 1000).
inline int32_t vox_threshold_of_level(int32_t level) { return level_amplitude(1000.0 - level); }

// The comfort-noise amplitude of a level: 32767^((level + 1000) / 2000).
inline int32_t noise_level_of_level(int32_t level) {
    return level_amplitude((level + 1000.0) / 2.0);
}

}  // namespace sona
