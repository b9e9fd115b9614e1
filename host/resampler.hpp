// Streaming sample-rate conversion of 16-bit mono samples with libsoxr.
#pragma once

#include <algorithm>
#include <cstddef>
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

// Fills `out` from `ready`, read from `at` on, calling refill() whenever it
// has all been read (refill() puts more into `ready` and sets `at` to 0,
// or returns false at the end); returns the samples written.
template <typename Refill>
size_t fill_from(std::span<int16_t> out, std::vector<int16_t> &ready, size_t &at, Refill refill) {
    size_t done = 0;
    while (done < out.size()) {
        if (at == ready.size() && !refill()) break;
        const size_t n = std::min(out.size() - done, ready.size() - at);
        std::copy_n(ready.begin() + static_cast<std::ptrdiff_t>(at), n,
                    out.begin() + static_cast<std::ptrdiff_t>(done));
        at += n;
        done += n;
    }
    return done;
}

// A whole signal from one rate to another (a copy when they are the same).
std::vector<int16_t> resampled(std::span<const int16_t> in, int32_t in_rate, int32_t out_rate);

}  // namespace sona::host
