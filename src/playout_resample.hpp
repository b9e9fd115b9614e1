// Decoded audio brought to the playout buffer's rate: one speexdsp
// resampler (quality 5, about 5 ms of filter delay) from each codec rate
// that differs from the buffer's, made when the first run of audio at that
// rate starts and kept, so that a call allocates at most once per rate and
// a buffer that never converts pays nothing for it.
#pragma once

#include <array>
#include <cstdint>

struct SpeexResamplerState_;

namespace sona::playout {

class Resamplers {
public:
    Resamplers() = default;
    Resamplers(const Resamplers &) = delete;
    Resamplers &operator=(const Resamplers &) = delete;
    ~Resamplers();

    // Sets the rate the converters write.
    void convert_to(int32_t rate) { rate_ = rate; }

    // Makes the converter from `from` if there is none yet; false when
    // memory runs out.
    bool make(int32_t from);

    // Starts a run of audio at `from`, making its converter if need be:
    // what the converter held of the run before is dropped, and its
    // filter's delay is skipped, so that the first samples out are the
    // run's first.
    void start_run(int32_t from);

    // Converts n samples at `from` into `out`, which has room for
    // `capacity`; returns the samples written. Within a run, each call
    // carries on from the one before.
    int32_t convert(int32_t from, const int16_t *in, int32_t n, int16_t *out, int32_t capacity);

private:
    struct Converter {
        int32_t from = 0;
        SpeexResamplerState_ *state = nullptr;
    };
    SpeexResamplerState_ *find(int32_t from) const;

    // The codec rates there are: 8000, 16000 and 48000 samples/s.
    std::array<Converter, 3> converters_{};
    int32_t rate_ = 0;
};

}  // namespace sona::playout
