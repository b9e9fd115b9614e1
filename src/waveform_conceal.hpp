// Pitch-synchronous waveform substitution for codecs without parameters to
// repeat (mu-law, IMA ADPCM, GSM, G.722): the decoded history is kept, and a
// lost stretch is filled by repeating its last pitch periods, one period for
// the first 10 ms, two for the next 10, three from then on, each repetition
// joined to the next by a quarter-period overlap-add. Speech whose level was
// falling before the loss (a word ending) falls on at the same rate.
//
// Lengths below are in samples at 8000 samples/s; a history of a faster
// codec multiplies them by its scale (2 at 16000 samples/s).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "sample_rate.hpp"

namespace sona {

inline constexpr int32_t kMinPitch = 40;   // 200 Hz
inline constexpr int32_t kMaxPitch = 120;  // 66.7 Hz
inline constexpr int32_t kMaxPeriods = 3;
inline constexpr int32_t kMaxHistoryScale = 2;  // 16000 samples/s

struct WaveformHistory {
    // The last samples played, decoded or concealed, in a ring whose
    // power-of-two size makes wrapping a mask. It holds what a loss repeats
    // (three of the longest periods and a quarter period before them) with
    // the loss's stand-in after it, up to the end of its fade.
    static constexpr int32_t kNeeded = kMaxPeriods * kMaxPitch + kMaxPitch / 4;
    static constexpr int32_t kSize = 2048;
    static_assert(kSize >= (kNeeded + 480) * kMaxHistoryScale && (kSize & (kSize - 1)) == 0);
    std::array<int16_t, kSize> ring{};
    int32_t end = 0;     // ring index the next sample goes to
    int32_t filled = 0;  // valid samples in the ring, up to kSize
    int32_t scale = 1;   // samples per 8000 samples/s sample

    // The stand-in of the loss in progress, chosen at its first sample.
    int32_t start = 0;    // ring index where the loss began
    int32_t pitch = 0;    // samples; 0 when the history is too short to repeat
    float offset = 0.0f;  // how far the last sample lies from its copy a period back
    float fall = 1.0f;    // level factor per sample: the fall of the last samples, carried on
    // Whether the codec state still is the one the loss began with, which
    // the next packet may bring to the stand-in; a reset clears it.
    bool state_kept = false;
};

// Appends samples played to the history. Inline: it runs after every
// packet decoded, and its cost is mostly the copy.
inline void record(WaveformHistory &h, const int16_t *samples, int32_t n) {
    constexpr int32_t size = WaveformHistory::kSize;
    if (n > size) {
        samples += n - size;
        n = size;
    }
    const int32_t first = std::min(n, size - h.end);
    std::memcpy(h.ring.data() + h.end, samples, sizeof(int16_t) * static_cast<size_t>(first));
    if (first < n)
        std::memcpy(h.ring.data(), samples + first,
                    sizeof(int16_t) * static_cast<size_t>(n - first));
    h.end = (h.end + n) & (size - 1);
    h.filled = std::min(size, h.filled + n);
}

// The last out.size() samples played, oldest first, zeros where the history
// does not reach.
void recent(const WaveformHistory &h, std::span<int16_t> out);

// Forgets the history, for a stream that starts again at `rate` samples/s.
inline void forget(WaveformHistory &h, int32_t rate) {
    h.filled = 0;
    h.pitch = 0;
    h.scale = std::min(rate_scale(rate), kMaxHistoryScale);
}

// Writes the full-level stand-in for loss samples elapsed .. elapsed +
// out.size() - 1 (elapsed 0 starts a loss and picks its pitch). It repeats
// what was played before the loss began, so any stretch of the loss can be
// written again while the stand-in played is recorded after it.
void substitute(WaveformHistory &h, std::span<int16_t> out, int32_t elapsed);

}  // namespace sona
