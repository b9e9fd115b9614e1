// Sample rates: the narrowband rate the classic codecs, the settings and the
// concealment's time constants are stated in, and how a faster codec's
// rate scales them.
#pragma once

#include <cstdint>

namespace sona {

inline constexpr int32_t kNarrowbandRate = 8000;

// Narrowband samples in `ms` milliseconds: 8 a millisecond.
constexpr int32_t samples_of_ms(int32_t ms) { return ms * (kNarrowbandRate / 1000); }

// Samples at `rate` per narrowband sample (1 for 8000, 2 for 16000, 6 for
// 48000); rates below narrowband count as narrowband.
constexpr int32_t rate_scale(int32_t rate) {
    return rate > kNarrowbandRate ? rate / kNarrowbandRate : 1;
}

// The scale of the fastest codec rate, 48000 samples/s.
inline constexpr int32_t kMaxRateScale = rate_scale(48000);

}  // namespace sona
