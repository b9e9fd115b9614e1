#include "quality.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "support/signals.hpp"

namespace sona::tool {
namespace {

constexpr size_t kFrame = 160;  // 20 ms, the frame of the segmental SNR as well
constexpr size_t kBins = 129;   // 0 to 4000 Hz in steps of 31.25 Hz (a 256-point transform)

constexpr size_t kPoints = 2 * (kBins - 1);
// Bins more than 50 dB below the reference frame's strongest count as that
// level, so that near-empty bands do not dominate the distance; it also
// bounds the distance of a frame at 50 dB.
constexpr double kFloor = 1e-5;

struct Tables {
    std::array<double, kFrame> window;
    std::array<double, kPoints> cosine, sine;
    Tables() {
        for (size_t n = 0; n < kFrame; ++n)
            window[n] =
                0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / kFrame);
        for (size_t n = 0; n < kPoints; ++n) {
            cosine[n] = std::cos(2 * std::numbers::pi * static_cast<double>(n) / kPoints);
            sine[n] = std::sin(2 * std::numbers::pi * static_cast<double>(n) / kPoints);
        }
    }
};

// Power spectrum of one Hann-windowed frame, zero-padded to kPoints.
std::array<double, kBins> power_spectrum(std::span<const int16_t> frame) {
    static const Tables t;
    std::array<double, kFrame> x{};
    for (size_t n = 0; n < kFrame; ++n) x[n] = frame[n] * t.window[n];
    std::array<double, kBins> power{};
    for (size_t k = 0; k < kBins; ++k) {
        double re = 0, im = 0;
        for (size_t n = 0; n < kFrame; ++n) {
            const size_t phase = k * n % kPoints;
            re += x[n] * t.cosine[phase];
            im -= x[n] * t.sine[phase];
        }
        power[k] = re * re + im * im;
    }
    return power;
}

}  // namespace

double log_spectral_distance_db(std::span<const int16_t> ref, std::span<const int16_t> test,
                                int delay) {
    const auto d = static_cast<size_t>(delay);
    double total = 0;
    size_t frames = 0;
    for (size_t at = 0; at + kFrame <= ref.size() && at + d + kFrame <= test.size(); at += kFrame) {
        const auto r = ref.subspan(at, kFrame);
        if (sona::test::rms(r) < 10.0) continue;  // nearly silent, as for the segmental SNR
        const auto pr = power_spectrum(r);
        const auto pt = power_spectrum(test.subspan(at + d, kFrame));
        const double floor = *std::ranges::max_element(pr) * kFloor;
        double sum = 0;
        for (size_t k = 0; k < kBins; ++k) {
            const double diff = 10 * std::log10(std::max(pr[k], floor) / std::max(pt[k], floor));
            sum += diff * diff;
        }
        total += std::sqrt(sum / kBins);
        ++frames;
    }
    return frames ? total / static_cast<double>(frames) : 0.0;
}

Quality measure_quality(std::span<const int16_t> ref, std::span<const int16_t> test,
                        int max_delay) {
    Quality q;
    // A codec's delay is constant: the first 30 s find it as well as the whole.
    q.delay =
        sona::test::best_delay(ref.first(std::min<size_t>(ref.size(), 30 * 8000)), test, max_delay);
    q.segmental_snr = sona::test::segmental_snr_db(ref, test, q.delay, static_cast<int>(kFrame));
    q.spectral_distance = log_spectral_distance_db(ref, test, q.delay);
    return q;
}

}  // namespace sona::tool
