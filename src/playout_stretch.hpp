// Time-scale modification for the playout buffer: a chunk of speech played
// one pitch period shorter or longer, the seam hidden by overlap-add.
//
// Both work on a buffer holding the audio already played (at least
// kStretchHistory samples) followed by the chunk, and change the chunk in
// place. They act only where the signal repeats itself at the period they
// pick (voiced speech) or is quiet; elsewhere they leave the chunk alone.
#pragma once

#include <cstdint>
#include <span>

namespace sona::playout {

constexpr int32_t kMinPeriod = 20;   // 400 Hz at 8000 samples/s
constexpr int32_t kMaxPeriod = 120;  // 67 Hz
// Played samples the period search looks back over.
constexpr int32_t kStretchHistory = 2 * kMaxPeriod + 16;

// Removes one pitch period of at most max_period samples from the chunk
// buffer[start, start + length), or with quiet_only a stretch of at most
// max_period samples where the signal is quiet. Returns the samples removed,
// or 0.
int32_t remove_period(std::span<int16_t> buffer, int32_t start, int32_t length, int32_t max_period,
                      bool quiet_only = false);

// Repeats one pitch period of at most max_period samples at the start of
// the chunk buffer[start, start + length); the buffer must have room for
// the longer chunk. Returns the samples added, or 0.
int32_t insert_period(std::span<int16_t> buffer, int32_t start, int32_t length, int32_t max_period);

}  // namespace sona::playout
