// Automatic gain control in Q16 fixed point, in periods of 800 samples.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "numeric.hpp"
#include "sona.h"

struct SonaAgc {
    uint32_t peak = 1;     // largest magnitude of the current period
    int32_t elapsed = 0;   // samples of the current period
    int32_t gain = 65536;  // Q16
    int32_t target = 0;    // wanted peak amplitude, Q16
    int32_t quiet = 0;     // consecutive quiet periods
};

namespace {

constexpr int32_t kPeriod = 800;
constexpr int64_t kNinetyFive = 62259;  // 0.95 in Q16

// 0.95 times the gain that maps peak exactly onto the target.
int32_t gain_for_peak(const SonaAgc &agc, uint32_t peak) {
    const int64_t exact = static_cast<uint32_t>(agc.target) / peak;
    return static_cast<int32_t>((exact * kNinetyFive) >> 16);
}

void end_period(SonaAgc &agc) {
    if (agc.peak <= 800) {
        if (agc.quiet < std::numeric_limits<int32_t>::max()) ++agc.quiet;
        if (agc.gain > 65536 && agc.quiet > 19)
            agc.gain = static_cast<int32_t>((int64_t{agc.gain} * kNinetyFive) >> 16);
    } else {
        const int32_t wanted = gain_for_peak(agc, agc.peak);
        const int32_t step = agc.quiet <= 40 ? (wanted - agc.gain) / 20 : (wanted - agc.gain) >> 2;
        agc.gain += step;
        agc.quiet = 0;
    }
    agc.peak = 1;
    agc.elapsed = 0;
}

}  // namespace

extern "C" {

SonaAgc *sonaNewAGC(float level) {
    auto *agc = new (std::nothrow) SonaAgc{};
    if (!agc) return nullptr;
    const float l = std::isnan(level) || level < 0.5f ? 0.5f : (level > 1.0f ? 1.0f : level);
    agc->target = sona::truncate(static_cast<double>(l) * 2147418112.0);
    return agc;
}

void sonaAGC(SonaAgc *agc, int16_t *samples, int32_t count) {
    if (!agc || !samples) return;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t s = samples[i];
        const auto a = static_cast<uint32_t>(std::abs(s));
        if (a > agc->peak) agc->peak = a;
        ++agc->elapsed;
        if (int64_t{a} * agc->gain > agc->target) {
            agc->quiet = 0;
            agc->gain = gain_for_peak(*agc, agc->peak);
        } else if (agc->elapsed >= kPeriod) {
            end_period(*agc);
        }
        samples[i] = sona::saturate16((int64_t{s} * agc->gain) >> 16);
    }
}

void sonaDeleteAGC(SonaAgc *agc) { delete agc; }

}  // extern "C"
