// Mixing of several sample blocks with saturation.
#include "numeric.hpp"
#include "sona.h"

extern "C" void sonaMix(int16_t *out, const int16_t *const *inputs, int32_t input_count,
                        int32_t sample_count) {
    if (!out) return;
    for (int32_t i = 0; i < sample_count; ++i) {
        // Saturation waits for the full sum: 30000 + 10000 - 20000 gives 20000, where clamping at
        // each step would give 12767.
        int64_t sum = 0;
        // Null inputs add nothing.
        for (int32_t k = 0; inputs && k < input_count; ++k)
            if (inputs[k]) sum += inputs[k][i];
        out[i] = sona::saturate16(sum);
    }
}
