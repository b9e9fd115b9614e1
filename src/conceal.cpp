// sonaPacketConceal: stand-ins for lost packets, faded out as the loss
// goes on, and the join to the first packet decoded after them.
#include "conceal.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "codec_descriptor.hpp"
#include "comfort_noise.hpp"
#include "numeric.hpp"
#include "sona.h"
#include "states.hpp"
#include "waveform_conceal.hpp"

namespace sona {
namespace {

// The longest frame a codec may have, for a last frame cut short by the
// caller's capacity: 20 ms at 48000 samples/s.
constexpr int32_t kMaxFrame = samples_of_ms(20) * rate_scale(48000);

// Counts saturate here; nothing changes after the fade has ended.
constexpr int32_t kCountLimit = 1 << 24;

// Samples played that a decoder with memories resumes from: a frame.
constexpr int32_t kFollowedSamples = samples_of_ms(20);

// How many times narrowband the decoder's samples are.
int32_t scale_of(const SonaDecState &dec) {
    return rate_scale(dec.descriptor ? dec.descriptor->sample_rate : kNarrowbandRate);
}

// Full-level stand-in for loss samples elapsed.. from the codec.
void conceal_codec(SonaDecState &dec, const CodecDescriptor &codec, int16_t *out, int32_t n,
                   int32_t elapsed) {
    if (codec.conceals_from_history) {
        substitute(dec.history, std::span(out, static_cast<size_t>(n)), elapsed);
        return;
    }
    const int32_t f = codec.samples_per_frame;
    const int32_t done = codec.conceal(dec.codec_state, out, n - n % f);
    if (done == n) return;
    std::array<int16_t, kMaxFrame> frame{};  // the rest of a frame the caller has no room for
    if (f <= kMaxFrame) codec.conceal(dec.codec_state, frame.data(), f);
    std::copy_n(frame.begin(), n - done, out + done);
}

// Fades a full-level stand-in by the loss's level, with comfort noise rising
// in its place when silence packets play as noise. A quiet stand-in is at
// level 0 throughout.
void fade(SonaDecState &dec, int16_t *out, int32_t n, int32_t elapsed, bool quiet) {
    constexpr int32_t kChunk = 256;
    std::array<int16_t, kChunk> noise{};
    const int32_t scale = scale_of(dec);
    for (int32_t start = 0; start < n; start += kChunk) {
        const int32_t m = std::min(kChunk, n - start);
        if (settings_of(dec).silence) comfort_noise(dec, noise.data(), m);
        for (int32_t i = 0; i < m; ++i) {
            const float level = quiet ? 0.0f : conceal_level(elapsed + start + i, scale);
            if (level == 1.0f) continue;
            int16_t &y = out[start + i];
            y = sample_from_float(level * static_cast<float>(y) +
                                  (1.0f - level) *
                                      static_cast<float>(noise[static_cast<size_t>(i)]));
        }
    }
}

// After a silence packet, and once the fade has ended, the stand-in is quiet.
bool quiet(const SonaDecState &dec, const CodecDescriptor *ops, int32_t elapsed) {
    return dec.last_silence || !ops || elapsed >= kFadeEndSamples * scale_of(dec);
}

// The stand-in as heard.
void stand_in(SonaDecState &dec, const CodecDescriptor *ops, int16_t *out, int32_t n,
              int32_t elapsed) {
    const bool q = quiet(dec, ops, elapsed);
    if (q)
        std::fill_n(out, n, int16_t{0});
    else
        conceal_codec(dec, *ops, out, n, elapsed);
    fade(dec, out, n, elapsed, q);
}

// The largest step between neighbouring samples of x[0..n-1].
int32_t largest_step(const int16_t *x, int32_t n) {
    int32_t step = 0;
    for (int32_t i = 1; i < n; ++i) step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}

// The join of the first samples decoded after a loss to the stand-in, for a
// decoder without memory (mu-law, ADPCM) or one reset after the loss. The
// decoded samples are the loss-free ones, so they change only as far as a
// click needs: when the jump from the last sample played to the first
// decoded one is steeper than the decoded signal's own steps over its first
// pitch period (1 to 10 ms), which the ear hears as the signal's, the excess, taken towards the
// stand-in's continuation, is added to the decoded samples and fades out over a quarter pitch
// period (at least 2 ms). A decoder with memories it cannot bring to the stand-in (G.722) carries
// on from where it stood before the loss and needs longer to settle: the whole step to the
// continuation fades out over 4 ms after 10 ms lost, 4 ms more per 10 ms lost, at most 10 ms.
void join(SonaDecState &dec, const CodecDescriptor *ops, int16_t *samples, int32_t n) {
    const int32_t scale = dec.history.scale;
    const int32_t lost = dec.concealed_samples / scale;
    constexpr int32_t ms1 = samples_of_ms(1), ms2 = samples_of_ms(2), ms4 = samples_of_ms(4),
                      ms10 = samples_of_ms(10);
    const bool carried = dec.codec_state && dec.history.state_kept;
    const int32_t settle = carried ? scale * std::min(ms10, ms4 + ms4 * ((lost - 1) / ms10))
                                   : std::max(ms2 * scale, dec.history.pitch / 4);
    const int32_t length = std::min(n, settle);
    int16_t next = 0, last = 0;
    stand_in(dec, ops, &next, 1, dec.concealed_samples);
    recent(dec.history, std::span(&last, 1));
    float share = 1.0f;
    if (!carried) {
        const auto jump = static_cast<float>(std::abs(samples[0] - last));
        const int32_t period = std::clamp(dec.history.pitch, ms1 * scale, ms10 * scale);
        const auto own = static_cast<float>(largest_step(samples, std::min(n, period + 1)));
        if (jump <= own) return;
        share = 1.0f - own / jump;
    }
    const float step = share * (static_cast<float>(next) - static_cast<float>(samples[0]));
    for (int32_t j = 0; j < length; ++j) {
        const float w = static_cast<float>(length - j) / static_cast<float>(length + 1);
        samples[j] = sample_from_float(static_cast<float>(samples[j]) + w * step);
    }
}

}  // namespace

void resume_codec(SonaDecState &dec) {
    const CodecDescriptor *ops = dec.descriptor;
    if (!ops || !dec.codec_state) return;
    if (ops->fade_decoder)
        ops->fade_decoder(dec.codec_state, conceal_level(dec.concealed_samples, scale_of(dec)));
    if (ops->follow_played && dec.history.state_kept) {
        std::array<int16_t, kFollowedSamples> played;
        recent(dec.history, played);
        ops->follow_played(dec.codec_state, played.data(), kFollowedSamples);
    }
}

void count_concealed(SonaDecState &dec) {
    dec.concealed_packets = std::min(dec.concealed_packets + 1, kCountLimit);
}

void end_loss(SonaDecState &dec, int16_t *samples, int32_t n) {
    const CodecDescriptor *ops = dec.descriptor;
    // A decoder brought to the stand-in carries it on by itself.
    const bool followed = ops && ops->follow_played && dec.history.state_kept;
    if (ops && ops->conceals_from_history && !followed) join(dec, ops, samples, n);
    dec.concealed_samples = 0;
    dec.concealed_packets = 0;
}

}  // namespace sona

extern "C" int32_t sonaPacketConceal(int16_t *samples, int32_t capacity, SonaDecState *dec) {
    if (!dec) return 0;
    if (!samples || capacity <= 0) {
        dec->last_error = SONA_ERROR_BAD_ARGUMENT;
        return 0;
    }
    const sona::CodecDescriptor *ops = dec->descriptor;
    if (dec->last_count <= 0 ||
        (!dec->last_silence && (!ops || (!ops->conceals_from_history && !ops->conceal)))) {
        dec->last_error = SONA_ERROR_NOTHING_TO_CONCEAL;
        return 0;
    }
    dec->last_error = SONA_ERROR_NONE;
    const int32_t n = std::min(dec->last_count, capacity);
    sona::stand_in(*dec, ops, samples, n, dec->concealed_samples);
    // The history holds what was played, stand-ins included.
    if (ops && ops->conceals_from_history) sona::record(dec->history, samples, n);
    dec->concealed_samples = std::min(dec->concealed_samples + n, sona::kCountLimit);
    sona::count_concealed(*dec);
    return n;
}
