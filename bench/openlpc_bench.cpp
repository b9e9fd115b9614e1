// OpenLPC encode and decode at both frame lengths over ten seconds of
// speech-like material. Instruction counts per frame come from callgrind
// (bench/icount.py ... openlpc_encode / openlpc_decode; a 320-sample frame
// is 40 ms, a 250-sample frame 31.25 ms); the "realtime" counter is seconds
// of audio coded per second. Targets per 20 ms of audio: 20,000 instructions
// to encode, 15,000 to decode. DecodeNoise decodes frames without pitch
// only, whose every sample draws from the C library's rand().
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.hpp"
#include "sona_codecs.h"

namespace {

using namespace sona::bench;

constexpr int frame_bytes = 7;

std::vector<uint8_t> encoded(int frame_samples) {
    const auto &pcm = material();
    std::vector<uint8_t> frames(frame_count(frame_samples) * frame_bytes);
    OpenlpcEncoderState *st = create_openlpc_encoder_state();
    init_openlpc_encoder_state(st, frame_samples);
    for (size_t k = 0; k < frame_count(frame_samples); ++k)
        openlpc_encode(pcm.data() + k * frame_samples, frames.data() + k * frame_bytes, st);
    destroy_openlpc_encoder_state(st);
    return frames;
}

void BM_OpenlpcEncode(benchmark::State &state) {
    const int frame_samples = static_cast<int>(state.range(0));
    const auto &pcm = material();
    OpenlpcEncoderState *st = create_openlpc_encoder_state();
    init_openlpc_encoder_state(st, frame_samples);
    std::vector<uint8_t> frames(frame_count(frame_samples) * frame_bytes);
    for (auto _ : state) {
        for (size_t k = 0; k < frame_count(frame_samples); ++k)
            openlpc_encode(pcm.data() + k * frame_samples, frames.data() + k * frame_bytes, st);
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
    }
    report(state, frame_samples);
    destroy_openlpc_encoder_state(st);
}

// Decodes the frames over and over, one decoder state for all iterations.
void decode_all(benchmark::State &state, const std::vector<uint8_t> &frames, int frame_samples) {
    OpenlpcDecoderState *st = create_openlpc_decoder_state();
    init_openlpc_decoder_state(st, frame_samples);
    std::vector<int16_t> out(frame_count(frame_samples) * frame_samples);
    for (auto _ : state) {
        for (size_t k = 0; k < frame_count(frame_samples); ++k)
            openlpc_decode(frames.data() + k * frame_bytes, out.data() + k * frame_samples, st);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state, frame_samples);
    destroy_openlpc_decoder_state(st);
}

void BM_OpenlpcDecode(benchmark::State &state) {
    const int frame_samples = static_cast<int>(state.range(0));
    decode_all(state, encoded(frame_samples), frame_samples);
}

void BM_OpenlpcDecodeNoise(benchmark::State &state) {
    const int frame_samples = static_cast<int>(state.range(0));
    auto frames = encoded(frame_samples);
    for (size_t k = 0; k < frames.size(); k += frame_bytes) frames[k] = 0;  // no pitch
    decode_all(state, frames, frame_samples);
}

}  // namespace

BENCHMARK(BM_OpenlpcEncode)->Arg(320)->Arg(250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenlpcDecode)->Arg(320)->Arg(250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenlpcDecodeNoise)->Arg(320)->Arg(250)->Unit(benchmark::kMillisecond);
