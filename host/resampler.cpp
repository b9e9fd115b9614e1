/*
 * Wraps a soxr stream that converts one mono signal of 16-bit samples block by block. soxr keeps
 * state between process() calls, and that joins the blocks, so one Resampler serves one signal,
 * fed in order, and the empty block that flushes it comes last.
 */
#include "resampler.hpp"

#include <soxr.h>

#include <cmath>
#include <string>

#include "host_error.hpp"

namespace sona::host {

Resampler::Resampler(int32_t in_rate, int32_t out_rate)
    : ratio_(static_cast<double>(out_rate) / in_rate) {
    // No dither, so that the same input always gives the same samples.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(in_rate, out_rate, 1, &error, &io, &quality, nullptr);
    if (error || !soxr_)
        throw input_failure(std::string("resampling failed: ") + (error ? error : "no memory"));
}

Resampler::~Resampler() { soxr_delete(soxr_); }

void Resampler::process(std::span<const int16_t> in, std::vector<int16_t> &out) {
    const bool flush = in.empty();
    // Room for this block's share of output; a flush may take several calls.
    const size_t room =
        static_cast<size_t>(std::ceil(static_cast<double>(in.size()) * ratio_)) + 256;
    // Going from 8000 to 16000 samples/s, a block of 160 gets room for 320 + 256 = 576 samples.
    // Input that soxr has not taken by then goes in on the next round.
    for (;;) {
        const size_t at = out.size();
        out.resize(at + room);
        size_t used = 0, made = 0;
        const soxr_error_t error = soxr_process(soxr_, flush ? nullptr : in.data(), in.size(),
                                                &used, out.data() + at, room, &made);
        // Cut back before the error check, so that `out` keeps no unwritten samples even when this
        // throws.
        out.resize(at + made);
        if (error) throw input_failure(std::string("resampling failed: ") + error);
        in = in.subspan(used);
        if (flush ? made == 0 : in.empty()) return;
    }
}

std::vector<int16_t> resampled(std::span<const int16_t> in, int32_t in_rate, int32_t out_rate) {
    if (in_rate == out_rate) return {in.begin(), in.end()};
    Resampler resampler(in_rate, out_rate);
    std::vector<int16_t> out;
    resampler.process(in, out);
    resampler.process({}, out);
    return out;
}

}  // namespace sona::host
