/*
 * Sharpens the formants of synthesised speech, corrects the spectral tilt and restores the level,
 * one subframe at a time. The filter memories, last tilt input and both power averages run on
 * between calls, so subframes must arrive in order. The overload guard and the clearing of
 * non-finite memories are separate steps that postfilter does not call itself.
 */
#include "codecs/celp/postfilter.hpp"

#include <algorithm>
#include <cmath>

#include "processor.hpp"

namespace sona::celp {
namespace {

constexpr float kKeep = 0.99f;  // power smoothing
constexpr float kTake = 0.01f;

}  // namespace

float tilt_factor(Predictor pp) {
    // Step-down recursion to the first reflection coefficient. A step with
    // |k| = 1 cannot be taken (its divisor is 0) and ends the recursion.
    for (int m = kOrder; m >= 2; --m) {
        const float k = -pp[m];
        const float d = 1.0f - k * k;
        if (d == 0.0f) break;
        const Predictor prev = pp;
        for (int j = 1; j < m; ++j) pp[j] = (prev[j] + k * prev[m - j]) / d;
    }
    // With pp[1] = -0.8, k1 is 0.8 and the factor -0.4, so the tilt filter damps low frequencies.
    // A NaN fails the comparison below and gives 0.
    const float k1 = std::clamp(-pp[1], -1.0f, 1.0f);
    return k1 > 0.0f ? -0.5f * k1 : 0.0f;
}

SONA_PER_PROCESSOR void postfilter(PostfilterMemory &mem, const Predictor &pc, std::span<float> v) {
    // Measured before the filters run, because they overwrite v.
    for (float s : v) mem.power_in = kKeep * mem.power_in + kTake * (s * s);

    Predictor pz, pp;
    for (int k = 0; k <= kOrder; ++k) {
        pz[k] = pc[k] * powers_05[k];
        pp[k] = pc[k] * powers_08[k];
    }
    all_zero_filter<kOrder>(pz.data(), mem.zero_mem, v);
    all_pole_filter<kOrder>(pp.data(), mem.pole_mem, v);

    const float mu = tilt_factor(pp);
    for (float &s : v) {
        const float in = s;
        s = in + mu * mem.tilt_mem;
        mem.tilt_mem = in;
    }

    // power_out averages the speech before the gain is applied, so the gain does not feed back
    // into its own measurement.
    for (float s : v) mem.power_out = kKeep * mem.power_out + kTake * (s * s);
    if (mem.power_out > 0.0f) {
        const float g = std::sqrt(mem.power_in / mem.power_out);
        for (float &s : v) s *= g;
    }
}

void overload_guard(std::span<float> v) {
    constexpr int kMaxRounds = 8;
    for (int round = 0; round < kMaxRounds; ++round) {
        int count = 0;
        float sum = 0.0f;
        for (float s : v) {
            if (std::isfinite(s) && std::fabs(s) > 32768.0f) {
                ++count;
                sum += std::fabs(s);
            }
        }
        // Five samples of 250000 sum to 1250000 and are scaled to 12500, so the next round
        // returns.
        if (!(count >= 10 || (count >= 5 && sum > 1000000.0f))) return;
        for (float &s : v) s *= 0.05f;
    }
}

void clear_non_finite(PostfilterMemory &mem) {
    clear_if_not_finite(mem.zero_mem);
    clear_if_not_finite(mem.pole_mem);
    if (!std::isfinite(mem.tilt_mem)) mem.tilt_mem = 0.0f;
    if (!std::isfinite(mem.power_in)) mem.power_in = 0.0f;
    if (!std::isfinite(mem.power_out)) mem.power_out = 0.0f;
}

}  // namespace sona::celp
