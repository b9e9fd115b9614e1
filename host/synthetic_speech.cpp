/*
 * Generates repeatable test signals at 8000 samples/s. Vocal turns a pitch into pulses and passes
 * them through three resonators in series, whose outputs carry over from sample to sample. vowel()
 * holds one pitch and setting, while speech_like() cycles through gliding voice, noise, steady
 * voice and silence. Levels are only relative until normalise() scales the whole signal by its
 * peak.
 */
#include "synthetic_speech.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sona::measure {
namespace {

constexpr double kRate = 8000.0;

// Two-pole resonator at centre frequency f with bandwidth bw, unity gain at DC scaled out.
struct Resonator {
    double a1 = 0, a2 = 0, gain = 1, y1 = 0, y2 = 0;
    void tune(double f, double bw) {
        // A positive bandwidth keeps r below 1, so the ringing dies away: 80 Hz gives
        // exp(-0.0314), about 0.969 per sample.
        const double r = std::exp(-std::numbers::pi * bw / kRate);
        a1 = 2 * r * std::cos(2 * std::numbers::pi * f / kRate);
        a2 = -r * r;
        gain = 1 - a1 - a2;
    }
    double step(double x) {
        const double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct Vocal {
    Resonator f[3];
    double phase = 0;
    void set_vowel(int v) {
        static constexpr double formants[4][3] = {
            {730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480}};
        const auto &fm = formants[v % 4];
        f[0].tune(fm[0], 80);
        f[1].tune(fm[1], 100);
        f[2].tune(fm[2], 120);
    }
    // One sample of glottal excitation (a decaying pulse per period) through the formants.
    double voiced(double f0) {
        phase += f0 / kRate;
        if (phase >= 1) phase -= 1;
        const double pulse = phase < 0.4 ? std::sin(std::numbers::pi * phase / 0.4) : 0.0;
        // The half sine over 0.4 of a period averages 0.4 * 2 / pi, about 0.255, so taking off
        // 0.25 removes nearly all of the constant offset.
        return filter(pulse - 0.25);
    }
    double filter(double x) { return f[2].step(f[1].step(f[0].step(x))); }
};

std::vector<int16_t> normalise(const std::vector<double> &x, double amplitude) {
    // Starts above zero so that a silent signal is not divided by zero.
    double peak = 1e-9;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<int16_t>(
            std::lround(std::clamp(x[i] / peak * amplitude, -32768.0, 32767.0)));
    return out;
}

}  // namespace

std::vector<int16_t> vowel(double f0, double seconds, double amplitude) {
    Vocal v;
    v.set_vowel(0);
    std::vector<double> x(static_cast<size_t>(seconds * kRate));
    for (auto &s : x) s = v.voiced(f0);
    return normalise(x, amplitude);
}

std::vector<int16_t> speech_like(double seconds) {
    Vocal v;
    const size_t n = static_cast<size_t>(seconds * kRate);
    std::vector<double> x(n);
    uint32_t s = 12345;
    for (size_t i = 0; i < n; ++i) {
        const double t = std::fmod(static_cast<double>(i) / kRate, 2.0);
        // A new vowel every 250 ms; sample 0 also counts, which tunes the resonators before their
        // first use.
        if (i % 2000 == 0) v.set_vowel(static_cast<int>(i / 2000));
        double y;
        if (t < 1.2) {
            const double f0 = 110 + 40 * std::sin(2 * std::numbers::pi * t / 1.2);
            // Fades in and out over 50 ms, as t * 20 reaches 1 at t = 0.05.
            const double envelope = std::min(1.0, std::min(t, 1.2 - t) * 20);
            y = v.voiced(f0) * envelope;
        } else if (t < 1.5) {
            s = s * 1664525u + 1013904223u;
            // The upper 24 bits give 0 up to just under 1, so the noise lies within -0.3..0.3.
            y = ((static_cast<double>(s >> 8) / 16777216.0) - 0.5) * 0.6;
        } else if (t < 1.9) {
            y = v.voiced(180) * 0.7;
        } else {
            y = 0;
        }
        x[i] = y;
    }
    return normalise(x, 12000);
}

}  // namespace sona::measure
