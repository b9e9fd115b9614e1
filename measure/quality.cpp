/*
 * Scores a test signal against its reference, either on two whole signals or on blocks as they
 * arrive. Both ways pick one delay by correlation, then walk the aligned signals in frames and
 * average each frame's SNR and log-spectral distance, leaving out frames whose reference is almost
 * silent. The meter buffers both signals until the delay search has enough samples, drops the
 * delay from the test buffer, and from then on scores and erases frames as soon as both sides have
 * them. finish() comes last: it searches with whatever has arrived if the delay is still open,
 * then returns the means.
 */
#include "measure/quality.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sona::measure {
namespace {

constexpr size_t kBins = 129;  // 0 to 4000 Hz in steps of 31.25 Hz (a 256-point transform)
// The bins include both ends, 0 and half the sample rate, so 129 bins belong to 2 * 128 = 256
// points.
constexpr size_t kPoints = 2 * (kBins - 1);
// Bins more than 50 dB below the reference frame's strongest count as that
// level, so that near-empty bands do not dominate the distance; it also
// bounds the distance of a frame at 50 dB.
constexpr double kFloor = 1e-5;

struct Tables {
    std::array<double, kQualityFrame> window;
    std::array<double, kPoints> cosine, sine;
    // The window divides by the frame length, not by one less: window[0] is 0 and window[80] is 1,
    // but window[159] is not quite 0.
    Tables() {
        for (size_t n = 0; n < kQualityFrame; ++n)
            window[n] =
                0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / kQualityFrame);
        for (size_t n = 0; n < kPoints; ++n) {
            cosine[n] = std::cos(2 * std::numbers::pi * static_cast<double>(n) / kPoints);
            sine[n] = std::sin(2 * std::numbers::pi * static_cast<double>(n) / kPoints);
        }
    }
};

// Power spectrum of one Hann-windowed frame, zero-padded to kPoints.
std::array<double, kBins> power_spectrum(std::span<const int16_t> frame) {
    // Built on the first call and shared by later ones; the language makes this initialisation
    // happen once even with several threads.
    static const Tables t;
    std::array<double, kQualityFrame> x{};
    for (size_t n = 0; n < kQualityFrame; ++n) x[n] = frame[n] * t.window[n];
    std::array<double, kBins> power{};
    for (size_t k = 0; k < kBins; ++k) {
        double re = 0, im = 0;
        for (size_t n = 0; n < kQualityFrame; ++n) {
            // Whole turns do not change a sine, so one period of table serves each product: k =
            // 128, n = 159 gives 20352, which is 128 modulo 256. The padding zeros would add
            // nothing, so n stops at the frame's end.
            const size_t phase = k * n % kPoints;
            re += x[n] * t.cosine[phase];
            im -= x[n] * t.sine[phase];
        }
        power[k] = re * re + im * im;
    }
    return power;
}

// One frame's SNR, clamped; false for a nearly silent reference frame.
bool frame_snr_db(std::span<const int16_t> ref, std::span<const int16_t> test, double &snr) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        // `test` must hold at least as many samples as `ref`, whose length alone bounds the loop.
        const double r = ref[i], d = test[i] - r;
        sig += r * r;
        err += d * d;
    }
    // A mean square under 100 is an RMS under 10, the same limit as in the spectral distance;
    // `snr` is left unset then.
    if (sig < static_cast<double>(ref.size()) * 100.0) return false;
    // A perfect frame takes the upper limit, which also avoids dividing by zero. An error with a
    // hundredth of the signal's energy gives 20 dB.
    snr = std::clamp(err == 0 ? 60.0 : 10 * std::log10(sig / err), -10.0, 60.0);
    return true;
}

// One 20 ms frame's log-spectral distance; false for a nearly silent
// reference frame, as for the segmental SNR.
bool frame_spectral_distance_db(std::span<const int16_t> ref, std::span<const int16_t> test,
                                double &distance) {
    if (rms(ref) < 10.0) return false;
    const auto pr = power_spectrum(ref);
    const auto pt = power_spectrum(test);
    // One floor, taken from the reference, serves both spectra, so a silent test frame costs at
    // most 50 dB per bin.
    const double floor = *std::ranges::max_element(pr) * kFloor;
    double sum = 0;
    for (size_t k = 0; k < kBins; ++k) {
        const double diff = 10 * std::log10(std::max(pr[k], floor) / std::max(pt[k], floor));
        sum += diff * diff;
    }
    distance = std::sqrt(sum / kBins);
    return true;
}

// Mean of `score` over the frames of `ref` and of `test` delayed by `delay`.
template <typename Score>
double mean_over_frames(std::span<const int16_t> ref, std::span<const int16_t> test, int delay,
                        size_t frame, Score score) {
    // The delay must not be negative: the cast would turn it into a huge offset.
    const auto d = static_cast<size_t>(delay);
    double total = 0;
    size_t frames = 0;
    // Only frames that lie wholly inside both signals count, so a shorter tail is ignored. `frame`
    // must be above 0, or the loop would not advance.
    for (size_t at = 0; at + frame <= ref.size() && at + d + frame <= test.size(); at += frame) {
        double value = 0;
        if (!score(ref.subspan(at, frame), test.subspan(at + d, frame), value)) continue;
        total += value;
        ++frames;
    }
    return frames ? total / static_cast<double>(frames) : 0.0;
}

}  // namespace

double rms(std::span<const int16_t> x) {
    double e = 0;
    for (auto v : x) e += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(e / static_cast<double>(x.size()));
}

double snr_db(std::span<const int16_t> ref, std::span<const int16_t> test, int delay) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < ref.size() && i + delay < test.size(); ++i) {
        const double r = ref[i], d = test[i + delay] - r;
        sig += r * r;
        err += d * d;
    }
    // Stands for an unlimited ratio; signals without any overlap end here too.
    if (err == 0) return 200.0;
    return 10 * std::log10(std::max(sig, 1e-9) / err);
}

double segmental_snr_db(std::span<const int16_t> ref, std::span<const int16_t> test, int delay,
                        int frame) {
    return mean_over_frames(ref, test, delay, static_cast<size_t>(frame), frame_snr_db);
}

double log_spectral_distance_db(std::span<const int16_t> ref, std::span<const int16_t> test,
                                int delay) {
    return mean_over_frames(ref, test, delay, kQualityFrame, frame_spectral_distance_db);
}

int best_delay(std::span<const int16_t> ref, std::span<const int16_t> test, int max_delay) {
    int best = 0;
    double best_score = -1e300;
    for (int d = 0; d <= max_delay; ++d) {
        // The tiny start value keeps a silent stretch of `test` from dividing 0 by 0; its score is
        // then 0.
        double xy = 0, yy = 1e-9;
        for (size_t i = 0; i < ref.size() && i + d < test.size(); ++i) {
            xy += static_cast<double>(ref[i]) * test[i + d];
            yy += static_cast<double>(test[i + d]) * test[i + d];
        }
        // Dividing by the test's own level keeps a loud passage from winning over a better match.
        const double score = xy / std::sqrt(yy);
        // Strictly greater, so the smallest of equally good delays wins, and silence yields 0.
        if (score > best_score) {
            best_score = score;
            best = d;
        }
    }
    return best;
}

Quality measure_quality(std::span<const int16_t> ref, std::span<const int16_t> test,
                        int max_delay) {
    Quality q;
    // The search costs about one product per reference sample and delay, 240000 * 1601 by default,
    // hence the limit on the reference.
    q.delay = best_delay(ref.first(std::min(ref.size(), kDelaySearchSamples)), test, max_delay);
    q.segmental_snr = segmental_snr_db(ref, test, q.delay);
    q.spectral_distance = log_spectral_distance_db(ref, test, q.delay);
    return q;
}

void QualityMeter::add_reference(std::span<const int16_t> samples) {
    // Counts everything received, unlike ref_.size(), which shrinks as frames are scored;
    // wants_test() needs the full count.
    reference_seen_ += samples.size();
    ref_.insert(ref_.end(), samples.begin(), samples.end());
    advance();
}

void QualityMeter::add_test(std::span<const int16_t> samples) {
    test_seen_ += samples.size();
    test_.insert(test_.end(), samples.begin(), samples.end());
    advance();
}

void QualityMeter::advance() {
    // With the largest delay's worth of extra test samples, each candidate is compared over the
    // full search length: 241600 test samples by default.
    if (!delay_known_ && ref_.size() >= kDelaySearchSamples &&
        test_.size() >= kDelaySearchSamples + static_cast<size_t>(max_delay_))
        find_delay();
    if (delay_known_) score_frames();
}

bool QualityMeter::wants_test(bool reference_done) const {
    return !reference_done || test_seen_ < reference_seen_ + static_cast<size_t>(max_delay_);
}

void QualityMeter::find_delay() {
    const std::span<const int16_t> ref(ref_);
    delay_ = best_delay(ref.first(std::min(ref.size(), kDelaySearchSamples)), test_, max_delay_);
    delay_known_ = true;
    // From here on both buffers start at aligned samples.
    test_.erase(test_.begin(), test_.begin() + std::min<std::ptrdiff_t>(delay_, std::ssize(test_)));
}

void QualityMeter::score_frames() {
    size_t at = 0;
    for (; at + kQualityFrame <= ref_.size() && at + kQualityFrame <= test_.size();
         at += kQualityFrame) {
        const auto r = std::span<const int16_t>(ref_).subspan(at, kQualityFrame);
        const auto t = std::span<const int16_t>(test_).subspan(at, kQualityFrame);
        double value = 0;
        if (frame_snr_db(r, t, value)) {
            snr_total_ += value;
            ++snr_frames_;
        }
        if (frame_spectral_distance_db(r, t, value)) {
            lsd_total_ += value;
            ++lsd_frames_;
        }
    }
    // What stays is less than a frame on at least one side and waits for the next call: 500 and
    // 330 samples leave 180 and 10.
    ref_.erase(ref_.begin(), ref_.begin() + static_cast<std::ptrdiff_t>(at));
    test_.erase(test_.begin(), test_.begin() + static_cast<std::ptrdiff_t>(at));
}

Quality QualityMeter::finish() {
    if (!delay_known_) find_delay();
    score_frames();
    const auto mean = [](double total, size_t frames) {
        return frames ? total / static_cast<double>(frames) : 0.0;
    };
    return {delay_, mean(snr_total_, snr_frames_), mean(lsd_total_, lsd_frames_)};
}

}  // namespace sona::measure
