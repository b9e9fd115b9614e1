/*
 * Converts audio to one output rate with a speexdsp resampler per input rate, kept in a fixed
 * table. start_run finds or makes the converter and clears it; convert only looks it up, and
 * returns 0 if there is none. The output rate must be set before either, since a converter is
 * created for the rate set at that moment.
 */
#include "playout_resample.hpp"

#include <speex/speex_resampler.h>

#include <algorithm>

namespace sona::playout {
namespace {

constexpr int kQuality = 5;

}  // namespace

Resamplers::~Resamplers() {
    for (const Converter &c : converters_)
        if (c.state) speex_resampler_destroy(c.state);
}

bool Resamplers::make(int32_t from) {
    // True also for audio already at rate_, for which no converter is made.
    if (from == rate_ || find(from)) return true;
    const auto free = std::ranges::find(converters_, nullptr, &Converter::state);
    if (free == converters_.end()) return false;
    int error = 0;
    free->state = speex_resampler_init(1, static_cast<spx_uint32_t>(from),
                                       static_cast<spx_uint32_t>(rate_), kQuality, &error);
    if (!free->state) return false;
    // Set only after success, so a failed slot stays free for another try.
    free->from = from;
    return true;
}

SpeexResamplerState_ *Resamplers::find(int32_t from) const {
    const auto it = std::ranges::find(converters_, from, &Converter::from);
    return it == converters_.end() ? nullptr : it->state;
}

void Resamplers::start_run(int32_t from) {
    if (!make(from)) return;
    SpeexResamplerState *state = find(from);
    if (!state) return;
    speex_resampler_reset_mem(state);
    speex_resampler_skip_zeros(state);
}

int32_t Resamplers::convert(int32_t from, const int16_t *in, int32_t n, int16_t *out,
                            int32_t capacity) {
    SpeexResamplerState *state = find(from);
    if (!state || n <= 0) return 0;
    auto in_length = static_cast<spx_uint32_t>(n);
    auto out_length = static_cast<spx_uint32_t>(capacity);
    // Speex overwrites both lengths with the samples actually read and written.
    speex_resampler_process_int(state, 0, in, &in_length, out, &out_length);
    return static_cast<int32_t>(out_length);
}

}  // namespace sona::playout
