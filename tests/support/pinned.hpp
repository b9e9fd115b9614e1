// What the tests that pin the exact output bits of the coders share: a
// fixed input, made here with integer and plain double arithmetic only (no
// maths library, no shared generators) so that it never changes; the hash
// of frames and samples; and per-frame traces checked against files in
// tests/pinned/, so that a change names the first frame it touches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sona::test::pinned {

// FNV-1a over bytes.
class Hash {
public:
    void add(uint8_t byte) { value_ = (value_ ^ byte) * 0x100000001b3ull; }
    void add16(int16_t v) {
        add(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
        add(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    void add(std::span<const uint8_t> bytes) {
        for (uint8_t b : bytes) add(b);
    }
    void add(std::span<const int16_t> samples) {
        for (int16_t s : samples) add16(s);
    }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 0xcbf29ce484222325ull;
};

// A linear congruential generator: the same sequence on every build.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_;
    }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }
    int32_t sample(int32_t peak) {  // uniform in -peak..peak
        return static_cast<int32_t>(next() >> 8) % (2 * peak + 1) - peak;
    }

private:
    uint32_t state_;
};

// Four seconds (32000 samples, whole frames of 160, 250 and 320) of
// half-second stretches that reach every branch of the coders: a vowel with
// a gliding pitch, quiet noise, silence, a high voice with breath noise, loud
// noise, a Nyquist-rate square wave, sparse pulses of long period, and a
// vowel driven into clipping.
inline std::vector<int16_t> input() {
    constexpr int kStretch = 4000;
    std::vector<int16_t> x;
    Lcg noise(12345);
    double y1 = 0.0, y2 = 0.0, z1 = 0.0, z2 = 0.0;  // two formant resonators
    const auto vowel = [&](double start_period, double end_period, double level, int breath) {
        double phase = 0.0;
        for (int n = 0; n < kStretch; ++n) {
            const double period = start_period + (end_period - start_period) * n / kStretch;
            phase += 1.0;
            double pulse = 0.0;
            if (phase >= period) {
                phase -= period;
                pulse = 1.0;
            }
            const double y = pulse + 1.6 * y1 - 0.81 * y2;  // formant near 600 Hz
            y2 = y1;
            y1 = y;
            const double z = y + 0.3 * z1 - 0.72 * z2;  // formant near 1700 Hz
            z2 = z1;
            z1 = z;
            const double v = level * z + static_cast<double>(noise.sample(breath));
            x.push_back(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)));
        }
    };
    vowel(40.0, 160.0, 3000.0, 0);
    for (int n = 0; n < kStretch; ++n) x.push_back(static_cast<int16_t>(noise.sample(1500)));
    x.insert(x.end(), kStretch, 0);
    vowel(27.0, 31.0, 2500.0, 800);
    for (int n = 0; n < kStretch; ++n) x.push_back(static_cast<int16_t>(noise.sample(32767)));
    for (int n = 0; n < kStretch; ++n) x.push_back(static_cast<int16_t>(n % 2 ? -20000 : 20000));
    for (int n = 0; n < kStretch; ++n) x.push_back(static_cast<int16_t>(n % 201 == 0 ? 25000 : 0));
    vowel(70.0, 60.0, 30000.0, 0);
    return x;
}

// The hashes of each frame's bytes and of the samples decoded from it.
struct Trace {
    std::vector<uint64_t> frames, samples;

    void add(std::span<const uint8_t> frame, std::span<const int16_t> decoded) {
        Hash f, s;
        f.add(frame);
        s.add(decoded);
        frames.push_back(f.value());
        samples.push_back(s.value());
    }
};

// Checks a trace against tests/pinned/<name>.txt and names the first frame
// that differs. With SONA_WRITE_PINS=1 in the environment the file is
// written instead (for a deliberate change of a coder's output).
void expect_trace(const std::string &name, const Trace &trace);

}  // namespace sona::test::pinned
