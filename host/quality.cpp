#include "quality.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sona::measure {
namespace {

// Bins more than 50 dB below the reference frame's strongest count as that
// level, so that near-empty bands do not dominate the distance; it also
// bounds the distance of a frame at 50 dB.
constexpr double kFloor = 1e-5;

size_t frame_at(int32_t rate) {
    return static_cast<size_t>(rate_samples(static_cast<int64_t>(kQualityFrame), rate));
}

// One frame's SNR, clamped; false for a nearly silent reference frame.
bool frame_snr_db(std::span<const int16_t> ref, std::span<const int16_t> test, double &snr) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const double r = ref[i], d = test[i] - r;
        sig += r * r;
        err += d * d;
    }
    if (sig < static_cast<double>(ref.size()) * 100.0) return false;
    snr = std::clamp(err == 0 ? 60.0 : 10 * std::log10(sig / err), -10.0, 60.0);
    return true;
}

// Mean of `score` over the frames of `ref` and of `test` delayed by `delay`
// (negative: ahead), skipping reference frames before the test begins.
template <typename Score>
double mean_over_frames(std::span<const int16_t> ref, std::span<const int16_t> test, int delay,
                        size_t frame, Score score) {
    double total = 0;
    size_t frames = 0;
    for (size_t at = 0; at + frame <= ref.size(); at += frame) {
        const int64_t t = static_cast<int64_t>(at) + delay;
        if (t + static_cast<int64_t>(frame) > std::ssize(test)) break;
        if (t < 0) continue;
        double value = 0;
        if (!score(ref.subspan(at, frame), test.subspan(static_cast<size_t>(t), frame), value))
            continue;
        total += value;
        ++frames;
    }
    return frames ? total / static_cast<double>(frames) : 0.0;
}

// The delay in lo..hi at which `test` best matches `ref` by
// cross-correlation, with the indices of both absolute (ref[0] is sample
// ref_start, test[0] sample test_start): the largest correlation divided by
// the energy of the test samples it covers; ties go to the smallest delay.
// The range is cut to delays where the two overlap.
// `match` is the normalised correlation at that delay, 0..1 for a match.
struct DelayFound {
    int delay = 0;
    double match = 0;
};
DelayFound delay_search(std::span<const int16_t> ref, size_t ref_start,
                        std::span<const int16_t> test, size_t test_start, int lo, int hi) {
    const auto r0 = static_cast<int64_t>(ref_start), t0 = static_cast<int64_t>(test_start);
    const auto rn = std::ssize(ref), tn = std::ssize(test);
    // Test sample r0 + i + d exists for some ref sample i.
    const int64_t first = std::max<int64_t>(lo, t0 - r0 - rn + 1);
    const int64_t last = std::min<int64_t>(hi, t0 + tn - r0 - 1);
    DelayFound found{lo > 0 ? lo : (hi < 0 ? hi : 0), 0.0};
    double best_score = -1e300;
    for (int64_t d = first; d <= last; ++d) {
        const int64_t shift = r0 + d - t0;  // test index of ref sample 0
        const int64_t begin = std::max<int64_t>(0, -shift), end = std::min(rn, tn - shift);
        double xy = 0, yy = 1e-9, xx = 1e-9;
        for (int64_t i = begin; i < end; ++i) {
            const double x = ref[static_cast<size_t>(i)], y = test[static_cast<size_t>(i + shift)];
            xy += x * y;
            yy += y * y;
            xx += x * x;
        }
        const double score = xy / std::sqrt(yy);
        if (score > best_score) {
            best_score = score;
            found = {static_cast<int>(d), xy / std::sqrt(xx * yy)};
        }
    }
    return found;
}

// A frame's level in dB, for the correlation of levels.
double level_db(std::span<const int16_t> frame) {
    const double r = rms(frame);
    return 20 * std::log10(r + 1.0);
}

}  // namespace

SpectralDistance::SpectralDistance(int32_t rate) : window_(frame_at(rate)) {
    size_t points = 1;
    while (points < window_.size()) points *= 2;
    hz_per_bin_ = static_cast<double>(rate) / static_cast<double>(points);
    const auto frame = static_cast<double>(window_.size());
    for (size_t n = 0; n < window_.size(); ++n)
        window_[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / frame);
    cosine_.resize(points);
    sine_.resize(points);
    for (size_t n = 0; n < points; ++n) {
        const double phase =
            2 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(points);
        cosine_[n] = std::cos(phase);
        sine_[n] = std::sin(phase);
    }
}

size_t SpectralDistance::bin_of(double hz) const {
    const size_t bins = cosine_.size() / 2 + 1;
    return std::min(static_cast<size_t>(std::ceil(std::max(hz, 0.0) / hz_per_bin_)), bins - 1);
}

// The power spectrum of one windowed frame, zero-padded to the points.
void SpectralDistance::power(std::span<const int16_t> samples, std::vector<double> &out) {
    const size_t frame = window_.size(), points = cosine_.size();
    windowed_.resize(frame);
    for (size_t n = 0; n < frame; ++n) windowed_[n] = samples[n] * window_[n];
    out.resize(points / 2 + 1);
    for (size_t k = 0; k < out.size(); ++k) {
        double re = 0, im = 0;
        for (size_t n = 0; n < frame; ++n) {
            const size_t phase = k * n % points;
            re += windowed_[n] * cosine_[phase];
            im -= windowed_[n] * sine_[phase];
        }
        out[k] = re * re + im * im;
    }
}

bool SpectralDistance::frame_db(std::span<const int16_t> ref, std::span<const int16_t> test,
                                size_t first_bin, double &distance) {
    if (rms(ref) < 10.0) return false;
    power(ref, ref_power_);
    power(test, test_power_);
    const double floor = *std::ranges::max_element(ref_power_) * kFloor;
    double sum = 0;
    for (size_t k = first_bin; k < ref_power_.size(); ++k) {
        const double diff =
            10 * std::log10(std::max(ref_power_[k], floor) / std::max(test_power_[k], floor));
        sum += diff * diff;
    }
    distance = std::sqrt(sum / static_cast<double>(ref_power_.size() - first_bin));
    return true;
}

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
    if (err == 0) return 200.0;
    return 10 * std::log10(std::max(sig, 1e-9) / err);
}

double segmental_snr_db(std::span<const int16_t> ref, std::span<const int16_t> test, int delay,
                        int frame) {
    return mean_over_frames(ref, test, delay, static_cast<size_t>(frame), frame_snr_db);
}

double log_spectral_distance_db(std::span<const int16_t> ref, std::span<const int16_t> test,
                                int delay, int32_t rate, double min_hz) {
    SpectralDistance spectral(rate);
    const size_t first_bin = spectral.bin_of(min_hz);
    return mean_over_frames(ref, test, delay, spectral.frame(), [&](auto r, auto t, double &value) {
        return spectral.frame_db(r, t, first_bin, value);
    });
}

int best_delay(std::span<const int16_t> ref, std::span<const int16_t> test, int max_delay,
               int min_delay) {
    return delay_search(ref, 0, test, 0, std::max(min_delay, -kDelayLimit),
                        std::min(max_delay, kDelayLimit))
        .delay;
}

Quality measure_quality(std::span<const int16_t> ref, std::span<const int16_t> test, int max_delay,
                        int32_t rate) {
    QualityMeter meter(max_delay, rate);
    meter.add_reference(ref);
    meter.add_test(test);
    return meter.finish();
}

QualityMeter::QualityMeter(DelaySearch search, int32_t rate)
    : search_(search), rate_(rate), frame_(frame_at(rate)), spectral_(rate) {
    const int limit = static_cast<int>(rate_samples(kDelayLimit, rate));
    search_.min_delay = std::clamp(search_.min_delay, -limit, limit);
    search_.max_delay = std::clamp(search_.max_delay, search_.min_delay, limit);
}

void QualityMeter::add_reference(std::span<const int16_t> samples) {
    ref_.insert(ref_.end(), samples.begin(), samples.end());
    advance(false);
}

void QualityMeter::add_test(std::span<const int16_t> samples) {
    test_.insert(test_.end(), samples.begin(), samples.end());
    advance(false);
}

bool QualityMeter::wants_test(bool reference_done) const {
    const size_t ref_end = ref_start_ + ref_.size(), test_end = test_start_ + test_.size();
    return !reference_done || static_cast<int64_t>(test_end) <
                                  static_cast<int64_t>(ref_end) + std::max(0, search_.max_delay);
}

void QualityMeter::advance(bool final) {
    while ((delay_known_ || find_delay(final)) && score_frames()) {
    }
    drop_scored();
}

// Finds the delay of the reference from `scored_` on, once the samples it
// needs are there (or at the end, with those there are); false while they
// are not.
bool QualityMeter::find_delay(bool final) {
    const auto length = static_cast<size_t>(
        rate_samples(search_.follow ? kDelaySegment : kDelaySearchSamples, rate_));
    const size_t ref_end = ref_start_ + ref_.size(), test_end = test_start_ + test_.size();
    const int64_t needed = static_cast<int64_t>(scored_ + length) + search_.max_delay;
    if (!final && (ref_end < scored_ + length || static_cast<int64_t>(test_end) < needed))
        return false;
    const auto ref = std::span<const int16_t>(ref_).subspan(scored_ - ref_start_,
                                                            std::min(length, ref_end - scored_));
    delay_until_ = search_.follow ? scored_ + length : SIZE_MAX;
    delay_known_ = true;
    // A nearly silent stretch keeps the delay it follows.
    if (rms(ref) < 10.0 && any_delay_) return true;
    const auto search = [&](int lo, int hi) {
        return delay_search(ref, scored_, test_, test_start_, lo, hi);
    };
    DelayFound found;
    // How far a followed delay moves unsearched: 30 ms.
    const int track = static_cast<int>(rate_samples(240, rate_));
    if (search_.follow && any_delay_) {
        found = search(std::max(search_.min_delay, delay_ - track),
                       std::min(search_.max_delay, delay_ + track));
        // A poor match nearby, or the best at the edge of the window: the
        // delay may have jumped.
        if (found.match < 0.5 || std::abs(found.delay - delay_) == track)
            found = search(search_.min_delay, search_.max_delay);
    } else {
        found = search(search_.min_delay, search_.max_delay);
    }
    delay_ = found.delay;
    if (!any_delay_) {
        found_.delay = found_.min_delay = found_.max_delay = delay_;
        any_delay_ = true;
    }
    found_.min_delay = std::min(found_.min_delay, delay_);
    found_.max_delay = std::max(found_.max_delay, delay_);
    return true;
}

// Scores the frames of the current delay that both signals cover; false
// when it has to wait for more samples or a new delay.
bool QualityMeter::score_frames() {
    const size_t ref_end = ref_start_ + ref_.size(), test_end = test_start_ + test_.size();
    for (;;) {
        if (scored_ >= delay_until_) {
            delay_known_ = false;
            return true;
        }
        const int64_t t = static_cast<int64_t>(scored_) + delay_;  // test index of the frame
        if (scored_ + frame_ > ref_end ||
            t + static_cast<int64_t>(frame_) > static_cast<int64_t>(test_end))
            return false;
        const auto r = std::span<const int16_t>(ref_).subspan(scored_ - ref_start_, frame_);
        scored_ += frame_;
        if (t < static_cast<int64_t>(test_start_)) continue;  // before the test began
        const auto f =
            std::span<const int16_t>(test_).subspan(static_cast<size_t>(t) - test_start_, frame_);
        double value = 0;
        if (frame_snr_db(r, f, value)) {
            snr_total_ += value;
            ++snr_frames_;
        }
        if (spectral_.frame_db(r, f, 0, value)) {
            lsd_total_ += value;
            ++lsd_frames_;
        }
        const double a = level_db(r), b = level_db(f);
        levels_ += 1;
        l_ref_ += a;
        l_test_ += b;
        l_rr_ += a * a;
        l_tt_ += b * b;
        l_rt_ += a * b;
    }
}

// Forgets the samples no frame or delay search still needs.
void QualityMeter::drop_scored() {
    const size_t ref_drop = std::min(scored_, ref_start_ + ref_.size()) - ref_start_;
    ref_.erase(ref_.begin(), ref_.begin() + static_cast<std::ptrdiff_t>(ref_drop));
    ref_start_ += ref_drop;
    // The test from the earliest sample the next delay may point at.
    const int64_t keep = static_cast<int64_t>(scored_) + search_.min_delay;
    const size_t test_end = test_start_ + test_.size();
    if (keep > static_cast<int64_t>(test_start_)) {
        const size_t to = std::min(static_cast<size_t>(keep), test_end);
        test_.erase(test_.begin(), test_.begin() + static_cast<std::ptrdiff_t>(to - test_start_));
        test_start_ = to;
    }
}

Quality QualityMeter::finish() {
    advance(true);
    const auto mean = [](double total, size_t frames) {
        return frames ? total / static_cast<double>(frames) : 0.0;
    };
    Quality q = found_;
    q.segmental_snr = mean(snr_total_, snr_frames_);
    q.spectral_distance = mean(lsd_total_, lsd_frames_);
    const double n = levels_;
    const double var_ref = n * l_rr_ - l_ref_ * l_ref_, var_test = n * l_tt_ - l_test_ * l_test_;
    q.level_match = var_ref > 0 && var_test > 0
                        ? (n * l_rt_ - l_ref_ * l_test_) / std::sqrt(var_ref * var_test)
                        : 0.0;
    return q;
}

}  // namespace sona::measure
