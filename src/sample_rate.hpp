// Sample rates: the narrowband rate the classic codecs, the settings and the
// concealment's time constants are stated in, and how a faster codec's
// rate scales them.
#pragma once

#include <cstdint>

namespace sona {

inline constexpr int32_t kNarrowbandRate = 8000;

// Samples at `rate` per narrowband sample (1 for 8000, 2 for 16000, 6 for
// 48000); rates below narrowband count as narrowband.
constexpr int32_t rate_scale(int32_t rate) {
    return rate > kNarrowbandRate ? rate / kNarrowbandRate : 1;
}

}  // namespace sona
