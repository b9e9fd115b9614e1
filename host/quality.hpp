// Quality of decoded speech against its reference, both at one sample rate
// (8000 samples/s unless given): the codec's delay found by
// cross-correlation, then per-frame scores over the aligned signals.
// Whole-signal functions for tests, and a meter that takes the signals
// block by block in bounded memory for hosts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sona::measure {

// Delays, frames and stretches below are stated at 8000 samples/s; at
// another rate each is as long in time (rate_samples()).
inline constexpr int32_t kMeasureRate = 8000;
inline constexpr int kDefaultMaxDelay = 1600;  // 200 ms: a few frames of any codec
// No delay search goes further than 2 s either way: a longer one would only
// take longer, as nothing a codec or a playout buffer does is that late.
inline constexpr int kDelayLimit = 16000;
inline constexpr size_t kQualityFrame = 160;  // 20 ms
// A codec's delay is constant: the first 30 s of the reference find it as
// well as the whole.
inline constexpr size_t kDelaySearchSamples = 30 * 8000;
// A delay that changes along the signal (time-stretched playout) is found
// anew for every stretch this long.
inline constexpr size_t kDelaySegment = 4000;

// `count` samples at 8000 samples/s as samples at `rate`, as long in time.
constexpr int64_t rate_samples(int64_t count, int32_t rate) { return count * rate / kMeasureRate; }

// Root mean square of a block.
double rms(std::span<const int16_t> x);

// Signal-to-noise ratio in dB of `test` against `ref`, over the common length,
// with `test` delayed by `delay` samples.
double snr_db(std::span<const int16_t> ref, std::span<const int16_t> test, int delay = 0);

// Mean of per-frame SNRs (frames of `frame` samples, each clamped to -10..60 dB),
// skipping frames where the reference is nearly silent.
double segmental_snr_db(std::span<const int16_t> ref, std::span<const int16_t> test, int delay = 0,
                        int frame = static_cast<int>(kQualityFrame));

// Mean over 20 ms frames of the RMS difference in dB between the power
// spectra of `ref` and `test` (test delayed by `delay` samples), both at
// `rate`, over a range of 50 dB below each reference frame's strongest bin,
// skipping frames where the reference is nearly silent. 0 for identical
// signals. With `min_hz`, only the bins from there up count (the floor
// stays that of the whole frame): how well a band is kept.
double log_spectral_distance_db(std::span<const int16_t> ref, std::span<const int16_t> test,
                                int delay, int32_t rate = kMeasureRate, double min_hz = 0);

// The delay in min_delay..max_delay at which `test` best matches `ref` by
// cross-correlation; a negative delay means `test` leads. The range is cut
// to +-kDelayLimit and to the signals' lengths.
int best_delay(std::span<const int16_t> ref, std::span<const int16_t> test, int max_delay,
               int min_delay = 0);

// The log-spectral distance of 20 ms frames at one rate: Hann-windowed,
// transformed over the next power of two of points (bins 31.25 Hz apart up
// to 16000 samples/s).
class SpectralDistance {
public:
    explicit SpectralDistance(int32_t rate);
    size_t frame() const { return window_.size(); }
    // The first bin at or above `hz`.
    size_t bin_of(double hz) const;
    // The RMS difference in dB between the power spectra of two frames
    // over the bins from `first_bin` up, each bin floored 50 dB below the
    // strongest of the reference; false for a nearly silent reference frame.
    bool frame_db(std::span<const int16_t> ref, std::span<const int16_t> test, size_t first_bin,
                  double &distance);

private:
    void power(std::span<const int16_t> samples, std::vector<double> &out);

    std::vector<double> window_, cosine_, sine_;
    std::vector<double> windowed_, ref_power_, test_power_;  // scratch
    double hz_per_bin_ = 0;
};

struct Quality {
    int delay = 0;  // samples by which `test` lags `ref` (its first stretch, when it changes)
    int min_delay = 0, max_delay = 0;  // the range of the delays found along the signal
    double segmental_snr = 0;          // dB, 20 ms frames, each clamped to -10..60 dB
    double spectral_distance = 0;      // dB, mean log-spectral distance of 20 ms frames
    // Correlation of the levels of the aligned 20 ms frames, -1..1: near 1
    // for any codec's decoding of the reference, low when the signals hardly
    // match and the figures above mean little.
    double level_match = 0;
};

// The level correlation below which the figures mean little.
inline constexpr double kPoorLevelMatch = 0.5;

// The delay (searched over the first kDelaySearchSamples of `ref`, 0..max_delay),
// and the segmental SNR and log-spectral distance at that delay; the
// signals, and the delays, are at `rate`.
Quality measure_quality(std::span<const int16_t> ref, std::span<const int16_t> test,
                        int max_delay = kDefaultMaxDelay, int32_t rate = kMeasureRate);

// How a QualityMeter looks for the delay.
struct DelaySearch {
    // In samples at the meter's rate, cut to +-kDelayLimit at that rate.
    int min_delay = 0;
    int max_delay = kDefaultMaxDelay;
    // false: one delay for the whole signal, found over its first
    // kDelaySearchSamples; true: a delay for every kDelaySegment samples of
    // the reference, followed from one to the next.
    bool follow = false;
};

// measure_quality over signals that arrive block by block: the same figures
// (for one delay), holding about kDelaySearchSamples of each signal until the
// delay is found and a few frames after that (a segment and the delay range
// when following). Blocks of the two signals may arrive in any interleaving.
// Both signals are at `rate`, 8000 to 48000 samples/s, where its frames and
// stretches are as long in time as at 8000.
class QualityMeter {
public:
    explicit QualityMeter(int max_delay = kDefaultMaxDelay, int32_t rate = kMeasureRate)
        : QualityMeter(DelaySearch{0, max_delay}, rate) {}
    explicit QualityMeter(DelaySearch search, int32_t rate = kMeasureRate);

    void add_reference(std::span<const int16_t> samples);
    void add_test(std::span<const int16_t> samples);

    // Whether more test samples can still change the figures: false once the
    // reference is known to be complete (`reference_done`) and the test has
    // covered it and the largest delay.
    bool wants_test(bool reference_done) const;

    Quality finish();

private:
    void advance(bool final);
    bool find_delay(bool final);
    bool score_frames();
    void drop_scored();

    DelaySearch search_;
    int32_t rate_;
    size_t frame_;  // 20 ms at the rate
    SpectralDistance spectral_;
    // Absolute sample indices: ref_[0] is reference sample ref_start_,
    // test_[0] test sample test_start_; frames before `scored_` are done.
    std::vector<int16_t> ref_, test_;
    size_t ref_start_ = 0, test_start_ = 0, scored_ = 0;
    bool delay_known_ = false, any_delay_ = false;
    int delay_ = 0;
    size_t delay_until_ = 0;  // reference index where the delay must be found again
    Quality found_;
    double snr_total_ = 0, lsd_total_ = 0;
    size_t snr_frames_ = 0, lsd_frames_ = 0;
    // Sums for the correlation of the frame levels (dB).
    double levels_ = 0, l_ref_ = 0, l_test_ = 0, l_rr_ = 0, l_tt_ = 0, l_rt_ = 0;
};

}  // namespace sona::measure
