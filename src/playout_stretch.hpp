// Time-scale modification for the playout buffer: a chunk of speech played
// one pitch period shorter or longer, the seam hidden by overlap-add.
//
// Both work on a buffer holding the audio already played (at least
// kStretchHistory samples) followed by the chunk, and change the chunk in
// place. They act only where the signal repeats itself at the period they
// pick (voiced speech) or is quiet; elsewhere they leave the chunk alone.
//
// Lengths are stated in samples at 8000 samples/s; audio at a faster rate
// passes its scale (rate_scale: 2 at 16000 samples/s), which multiplies them.
#pragma once

#include <cstdint>
#include <span>

#include "sample_rate.hpp"

namespace sona::playout {

constexpr int32_t kMinPeriod = 20;   // 400 Hz
constexpr int32_t kMaxPeriod = 120;  // 67 Hz
// Played samples the period search looks back over.
constexpr int32_t kStretchHistory = 2 * kMaxPeriod + 16;
// A chunk of audio from another source than the one before (decoded at
// another rate) fades in from the played audio over this many samples.
constexpr int32_t kSourceFade = samples_of_ms(5);

// Removes one pitch period of at most max_period samples from the chunk
// buffer[start, start + length), or with quiet_only a stretch of at most
// max_period samples where the signal is quiet. Returns the samples removed,
// or 0.
int32_t remove_period(std::span<int16_t> buffer, int32_t start, int32_t length, int32_t max_period,
                      int32_t scale, bool quiet_only = false);

// Repeats one pitch period of at most max_period samples at the start of
// the chunk buffer[start, start + length); the buffer must have room for
// the longer chunk. Returns the samples added, or 0.
int32_t insert_period(std::span<int16_t> buffer, int32_t start, int32_t length, int32_t max_period,
                      int32_t scale);

// Cross-fades the start of the chunk buffer[start, start + length), over
// kSourceFade samples (or the whole chunk when shorter), from the played
// audio carried on by repeating its last pitch period: a chunk that does not
// continue the audio before it then joins it without a step.
void fade_in(std::span<int16_t> buffer, int32_t start, int32_t length, int32_t scale);

}  // namespace sona::playout
