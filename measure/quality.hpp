// Quality of decoded speech against its reference at 8000 samples/s: the
// codec's delay found by cross-correlation, then per-frame scores over the
// aligned signals. Whole-signal functions for tests, and a meter that takes
// the signals block by block in bounded memory for the sona tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sona::measure {

inline constexpr int kDefaultMaxDelay = 1600;  // 200 ms: a few frames of any codec
inline constexpr size_t kQualityFrame = 160;   // 20 ms
// A codec's delay is constant: the first 30 s of the reference find it as
// well as the whole.
inline constexpr size_t kDelaySearchSamples = 30 * 8000;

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
// spectra of `ref` and `test` (test delayed by `delay` samples), over a
// range of 50 dB below each reference frame's strongest bin, skipping frames
// where the reference is nearly silent. 0 for identical signals.
double log_spectral_distance_db(std::span<const int16_t> ref, std::span<const int16_t> test,
                                int delay);

// The delay in 0..max_delay at which `test` best matches `ref` (cross-correlation).
int best_delay(std::span<const int16_t> ref, std::span<const int16_t> test, int max_delay);

struct Quality {
    int delay = 0;                 // samples by which `test` lags `ref`
    double segmental_snr = 0;      // dB, 20 ms frames, each clamped to -10..60 dB
    double spectral_distance = 0;  // dB, mean log-spectral distance of 20 ms frames
};

// The delay (searched over the first kDelaySearchSamples of `ref`), and the
// segmental SNR and log-spectral distance at that delay.
Quality measure_quality(std::span<const int16_t> ref, std::span<const int16_t> test,
                        int max_delay = kDefaultMaxDelay);

// measure_quality over signals that arrive block by block: the same figures,
// holding about kDelaySearchSamples of each signal until the delay is found
// and a few frames after that. Blocks of the two signals may arrive in any
// interleaving.
class QualityMeter {
public:
    explicit QualityMeter(int max_delay = kDefaultMaxDelay) : max_delay_(max_delay) {}

    void add_reference(std::span<const int16_t> samples);
    void add_test(std::span<const int16_t> samples);

    // Whether more test samples can still change the figures: false once the
    // reference is known to be complete (`reference_done`) and the test has
    // covered it and the largest delay.
    bool wants_test(bool reference_done) const;

    Quality finish();

private:
    void advance();
    void find_delay();
    void score_frames();

    int max_delay_;
    bool delay_known_ = false;
    int delay_ = 0;
    size_t reference_seen_ = 0, test_seen_ = 0;
    std::vector<int16_t> ref_, test_;  // samples not yet scored
    double snr_total_ = 0, lsd_total_ = 0;
    size_t snr_frames_ = 0, lsd_frames_ = 0;
};

}  // namespace sona::measure
