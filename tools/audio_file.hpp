// Audio files through libsndfile, resampled with libsoxr: the tool's
// material is always mono 16-bit at the library's 8000 samples/s.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sona::tool {

inline constexpr int32_t kLibraryRate = 8000;

// Reads any file libsndfile reads, mixed down to mono and resampled to
// 8000 samples/s. Throws ToolError (exit status 2) when it cannot.
std::vector<int16_t> read_audio(const std::string &path);

// Writes 8000 samples/s mono samples as a 16-bit WAV file at `rate`
// samples/s, resampling when rate is not 8000.
void write_wav(const std::string &path, std::span<const int16_t> samples,
               int32_t rate = kLibraryRate);

// Resamples 16-bit mono samples between two rates.
std::vector<int16_t> resample(std::span<const int16_t> in, int32_t in_rate, int32_t out_rate);

}  // namespace sona::tool
