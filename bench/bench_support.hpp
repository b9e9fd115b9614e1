// Material and counters shared by the codec benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "support/signals.hpp"

namespace sona::bench {

inline constexpr double kSeconds = 10.0;

// Ten seconds of speech-like material, made once.
inline const std::vector<int16_t> &material() {
    static const std::vector<int16_t> pcm = sona::test::speech_like(kSeconds);
    return pcm;
}

// Whole frames of frame_samples in the material.
inline size_t frame_count(int frame_samples) {
    return material().size() / static_cast<size_t>(frame_samples);
}

// Frames per second, and "realtime": seconds of audio coded per second, for
// benchmarks whose every iteration codes the whole material.
inline void report(benchmark::State &state, int frame_samples) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frame_count(frame_samples)));
    state.counters["realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace sona::bench
