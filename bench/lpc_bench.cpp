// LPC 4800 bit/s encode and decode over ten seconds of speech-like
// material. Instruction counts per 160-sample frame (20 ms) come from
// callgrind (bench/icount.py ... lpc_encode / lpc_decode); the "realtime"
// counter is seconds of audio coded per second. Targets per frame: 20,000
// instructions to encode, 15,000 to decode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.hpp"
#include "sona_codecs.h"

namespace {

using namespace sona::bench;

constexpr int frame_samples = 160;
constexpr int frame_bytes = 12;

std::vector<uint8_t> encoded() {
    const auto &pcm = material();
    std::vector<uint8_t> frames(frame_count(frame_samples) * frame_bytes);
    LpcEncoderState *st = create_lpc_encoder_state();
    init_lpc_encoder_state(st);
    for (size_t k = 0; k < frame_count(frame_samples); ++k)
        lpc_encode(pcm.data() + k * frame_samples, frames.data() + k * frame_bytes, st);
    destroy_lpc_encoder_state(st);
    return frames;
}

void BM_LpcEncode(benchmark::State &state) {
    const auto &pcm = material();
    LpcEncoderState *st = create_lpc_encoder_state();
    init_lpc_encoder_state(st);
    std::vector<uint8_t> frames(frame_count(frame_samples) * frame_bytes);
    for (auto _ : state) {
        for (size_t k = 0; k < frame_count(frame_samples); ++k)
            lpc_encode(pcm.data() + k * frame_samples, frames.data() + k * frame_bytes, st);
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
    }
    report(state, frame_samples);
    destroy_lpc_encoder_state(st);
}

void BM_LpcDecode(benchmark::State &state) {
    const auto frames = encoded();
    LpcDecoderState *st = create_lpc_decoder_state();
    init_lpc_decoder_state(st);
    std::vector<int16_t> out(frame_count(frame_samples) * frame_samples);
    for (auto _ : state) {
        for (size_t k = 0; k < frame_count(frame_samples); ++k)
            lpc_decode(frames.data() + k * frame_bytes, out.data() + k * frame_samples, st);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state, frame_samples);
    destroy_lpc_decoder_state(st);
}

}  // namespace

BENCHMARK(BM_LpcEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LpcDecode)->Unit(benchmark::kMillisecond);
