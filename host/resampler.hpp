// Streaming sample-rate conversion of 16-bit mono samples with libsoxr.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct soxr;

namespace sona::host {

class Resampler {
public:
    // Throws host::Error when libsoxr cannot convert between the rates.
    Resampler(int32_t in_rate, int32_t out_rate);
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;
    ~Resampler();

    // Converts `in`, appending what is ready to `out`; an empty `in` flushes
    // the samples held back at the end of the signal.
    void process(std::span<const int16_t> in, std::vector<int16_t> &out);

private:
    soxr *soxr_ = nullptr;
    double ratio_;
};

// A whole signal from one rate to another (a copy when they are the same).
std::vector<int16_t> resampled(std::span<const int16_t> in, int32_t in_rate, int32_t out_rate);

}  // namespace sona::host
