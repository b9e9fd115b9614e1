// GSM 06.10 encode (full and reduced lag search) and decode over ten
// seconds of speech-like material. Instruction counts per frame come from
// callgrind (bench/icount.py ... gsm_encode / gsm_decode); the "realtime"
// counter is seconds of audio coded per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.hpp"
#include "sona_codecs.h"

namespace {

using namespace sona::bench;

constexpr int frame_samples = 160;
constexpr int frame_bytes = 33;

// The encoder state is made once, outside the timed loop, and carries on from one pass to the
// next, so a later pass starts with the history left by the end of the material.
void encode_all(benchmark::State &state, int32_t ltp_cut) {
    const auto &pcm = material();
    GsmState *st = gsm_create();
    // The option is handed over by address, and it is set before the first frame so that every
    // timed frame is coded with the same lag search.
    gsm_option(st, SONA_GSM_OPTION_LTP_CUT, &ltp_cut);
    std::vector<uint8_t> frames(frame_count(frame_samples) * frame_bytes);
    for (auto _ : state) {
        for (size_t k = 0; k < frame_count(frame_samples); ++k)
            gsm_encode(st, pcm.data() + k * frame_samples, frames.data() + k * frame_bytes);
        // Nothing reads the frames after the loop, so these two calls make the compiler treat the
        // buffer as used and its writes as visible.
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
    }
    report(state, frame_samples);
    gsm_destroy(st);
}

void BM_GsmEncodeFull(benchmark::State &state) { encode_all(state, 0); }
void BM_GsmEncodeReduced(benchmark::State &state) { encode_all(state, 1); }

void BM_GsmDecode(benchmark::State &state) {
    const auto &pcm = material();
    std::vector<uint8_t> frames(frame_count(frame_samples) * frame_bytes);
    GsmState *enc = gsm_create();
    // Encoding happens once, before timing starts, with an encoder whose options are left
    // untouched. The timed loop then decodes these same frames on every pass.
    for (size_t k = 0; k < frame_count(frame_samples); ++k)
        gsm_encode(enc, pcm.data() + k * frame_samples, frames.data() + k * frame_bytes);
    gsm_destroy(enc);

    GsmState *st = gsm_create();
    std::vector<int16_t> out(frame_count(frame_samples) * frame_samples);
    for (auto _ : state) {
        for (size_t k = 0; k < frame_count(frame_samples); ++k)
            gsm_decode(st, frames.data() + k * frame_bytes, out.data() + k * frame_samples);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state, frame_samples);
    gsm_destroy(st);
}

BENCHMARK(BM_GsmEncodeFull);
BENCHMARK(BM_GsmEncodeReduced);
BENCHMARK(BM_GsmDecode);

}  // namespace
