// Sample-rate conversion between integer rates by linear interpolation.
//
// Time runs in units of 1 / lcm(in_rate, out_rate) seconds; an input sample
// lasts in_step units and an output sample out_step. Only the phase of the
// clock is kept: `phase` is the time of the next output sample measured from
// the input sample held in `last_sample`, so the clock never overflows.
#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>

#include "numeric.hpp"
#include "sona.h"

struct SonaRate {
    int64_t lcm;
    int64_t in_step;   // units between input samples
    int64_t out_step;  // units between output samples
    bool started;
    int64_t phase;  // time of the next output sample after last_sample's time
    int16_t last_sample;
};

namespace {

// Reads input samples into last_sample until the next output time lies
// before the following input sample, or the input runs out.
void catch_up(SonaRate &r, const int16_t *in, int32_t n, int32_t &pos) {
    while (r.phase >= r.in_step && pos < n) {
        r.last_sample = in[pos++];
        r.phase -= r.in_step;
    }
}

}  // namespace

extern "C" {

SonaRate *sonaNewRate(int32_t in_rate, int32_t out_rate) {
    if (in_rate <= 0 || out_rate <= 0) return nullptr;
    const int64_t g = std::gcd(in_rate, out_rate);
    const int64_t lcm = int64_t{in_rate} / g * out_rate;
    return new (std::nothrow) SonaRate{lcm, lcm / in_rate, lcm / out_rate, false, 0, 0};
}

void sonaRateFlow(SonaRate *rate, const int16_t *in, int16_t *out, int32_t *in_count,
                  int32_t *out_count) {
    if (!in_count || !out_count) return;
    const int32_t n = in ? *in_count : 0;
    const int32_t m = out ? *out_count : 0;
    *in_count = 0;
    *out_count = 0;
    if (!rate) return;
    SonaRate &r = *rate;
    int32_t pos = 0, i = 0;

    if (!r.started) {
        if (n <= 0 || m <= 0) return;  // stays unstarted
        out[0] = r.last_sample = in[0];
        pos = 1;
        i = 1;
        r.started = true;
        r.phase = r.out_step;
        catch_up(r, in, n, pos);
    }
    const int64_t last = std::min<int64_t>(m, r.in_step * std::max(n, 0) / r.out_step);
    // A block that ran out while the clock was catching up left samples
    // owing; they are read before the next output.
    if (i < last) catch_up(r, in, n, pos);
    while (i < last && pos < n && r.phase < r.in_step) {
        const int64_t next = in[pos];
        const int64_t step = (next - r.last_sample) * r.phase / r.in_step;
        out[i++] = sona::saturate16(r.last_sample + step);
        r.phase += r.out_step;
        catch_up(r, in, n, pos);
    }
    *in_count = pos;
    *out_count = i;
}

void sonaDeleteRate(SonaRate *rate) { delete rate; }

}  // extern "C"
