// CELP encode at the packet layer's quality steps (search sizes 256, 128 and
// 32, with and without the fast flag) and decode, for the three frame
// lengths, over ten seconds of speech-like material. Benchmark arguments are
// frame length, search size and fast flag. Instruction counts per frame come
// from callgrind (bench/icount.py ... celp_encode / celp_decode); the
// "realtime" counter is seconds of audio coded per second. With GCC on
// x86-64 the codec's hot functions also exist in an AVX2 build, which runs
// where the processor has it (valgrind's does); both give the same frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

constexpr double seconds = 10.0;
constexpr int frame_bytes = 17;

const std::vector<int16_t> &material() {
    static const std::vector<int16_t> pcm = sona::test::speech_like(seconds);
    return pcm;
}

size_t frame_count(int length) { return material().size() / length; }

void report(benchmark::State &state, int length) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frame_count(length)));
    state.counters["realtime"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<uint8_t> encode(CelpEncoderState *st, int length) {
    const auto &pcm = material();
    std::vector<uint8_t> frames(frame_count(length) * frame_bytes);
    for (size_t k = 0; k < frame_count(length); ++k)
        celp_encode(pcm.data() + k * length, frames.data() + k * frame_bytes, st);
    return frames;
}

void BM_CelpEncode(benchmark::State &state) {
    const int length = static_cast<int>(state.range(0));
    CelpEncoderState *st = create_celp_encoder_state();
    init_celp_encoder_state(st, length);
    celp_set_encoder_option(st, SONA_CELP_OPTION_SEARCH_SIZE, static_cast<int32_t>(state.range(1)));
    celp_set_encoder_option(st, SONA_CELP_OPTION_FAST, static_cast<int32_t>(state.range(2)));
    for (auto _ : state) {
        std::vector<uint8_t> frames = encode(st, length);
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
    }
    report(state, length);
    destroy_celp_encoder_state(st);
}

void BM_CelpDecode(benchmark::State &state) {
    const int length = static_cast<int>(state.range(0));
    CelpEncoderState *enc = create_celp_encoder_state();
    init_celp_encoder_state(enc, length);
    const std::vector<uint8_t> frames = encode(enc, length);
    destroy_celp_encoder_state(enc);

    CelpDecoderState *st = create_celp_decoder_state();
    init_celp_decoder_state(st, length);
    std::vector<int16_t> out(frame_count(length) * length);
    for (auto _ : state) {
        for (size_t k = 0; k < frame_count(length); ++k)
            celp_decode(frames.data() + k * frame_bytes, out.data() + k * length, st);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state, length);
    destroy_celp_decoder_state(st);
}

BENCHMARK(BM_CelpEncode)
    ->ArgNames({"frame", "search", "fast"})
    ->ArgsProduct({{240, 360, 480}, {256, 128, 32}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CelpDecode)
    ->ArgNames({"frame"})
    ->Arg(240)
    ->Arg(360)
    ->Arg(480)
    ->Unit(benchmark::kMillisecond);

}  // namespace
