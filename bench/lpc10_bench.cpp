// LPC-10 encode and decode, fixed and variable rate, over ten seconds of
// speech-like material. Instruction counts per frame come from callgrind
// (bench/icount.py ... lpc10_encode_int / lpc10_decode / vbr_lpc10_decode);
// the "realtime" counter is seconds of audio coded per second, and the
// variable-rate encoder reports the share of 1-, 4- and 7-byte frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.hpp"
#include "sona_codecs.h"

namespace {

using namespace sona::bench;

constexpr int frame_samples = 180;
constexpr int frame_bytes = 7;

// The material's frames, back to back, and the length of each.
struct Coded {
    std::vector<uint8_t> bytes;
    // Variable-rate frames differ in length, so a frame's offset in the bytes is the sum of the
    // lengths before it.
    std::vector<int32_t> lengths;
};

// Codes the material once with a fresh encoder, untimed. The buffer is sized for 7 bytes a frame
// and then cut to what was written: lengths 7, 1 and 4 put frames at offsets 0, 7 and 8 and leave
// 12 bytes.
Coded encode_material(bool vbr) {
    const auto &pcm = material();
    Lpc10EncoderState *st = init_lpc10_encoder_state(create_lpc10_encoder_state());
    Coded c{std::vector<uint8_t>(frame_count(frame_samples) * frame_bytes), {}};
    size_t at = 0;
    for (size_t k = 0; k < frame_count(frame_samples); ++k) {
        const int32_t n =
            lpc10_encode_int(pcm.data() + k * frame_samples, c.bytes.data() + at, st, vbr);
        c.lengths.push_back(n);
        at += static_cast<size_t>(n);
    }
    c.bytes.resize(at);
    destroy_lpc10_encoder_state(st);
    return c;
}

void encode_all(benchmark::State &state, int32_t vbr) {
    const auto &pcm = material();
    Lpc10EncoderState *st = init_lpc10_encoder_state(create_lpc10_encoder_state());
    std::vector<uint8_t> frames(frame_count(frame_samples) * frame_bytes + frame_bytes);
    for (auto _ : state) {
        // Each pass writes from the start of the buffer again, while the encoder state runs on
        // across passes.
        size_t at = 0;
        for (size_t k = 0; k < frame_count(frame_samples); ++k)
            at += static_cast<size_t>(
                lpc10_encode_int(pcm.data() + k * frame_samples, frames.data() + at, st, vbr));
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
    }
    report(state, frame_samples);
    destroy_lpc10_encoder_state(st);
}

void BM_Lpc10Encode(benchmark::State &state) { encode_all(state, 0); }

void BM_Lpc10EncodeVbr(benchmark::State &state) {
    encode_all(state, 1);
    // A second, untimed pass with a new encoder collects the frame lengths, which the timed loop
    // does not keep.
    const Coded c = encode_material(true);
    double kinds[8] = {};
    // The frame length itself is the index, so it must lie within 0 to 7. Each frame adds one over
    // the frame count, which turns the entries into shares: 111 one-byte frames out of 444 give
    // 0.25 in kinds[1].
    for (int32_t n : c.lengths) kinds[n] += 1.0 / static_cast<double>(c.lengths.size());
    state.counters["silence"] = kinds[1];
    state.counters["unvoiced"] = kinds[4];
    state.counters["full"] = kinds[7];
    // Bytes times 8 over the ten seconds: 444 frames of 7 bytes are 3108 bytes, or 2486.4 bit/s.
    state.counters["bit/s"] = static_cast<double>(c.bytes.size()) * 8.0 / kSeconds;
}

void decode_all(benchmark::State &state, bool vbr) {
    const Coded c = encode_material(vbr);
    Lpc10DecoderState *st = init_lpc10_decoder_state(create_lpc10_decoder_state());
    std::vector<int16_t> out(frame_count(frame_samples) * frame_samples);
    for (auto _ : state) {
        size_t at = 0;
        for (size_t k = 0; k < frame_count(frame_samples); ++k) {
            int16_t *samples = out.data() + k * frame_samples;
            if (vbr) {
                int32_t used = 0;
                vbr_lpc10_decode(c.bytes.data() + at, samples, st, &used);
                // The decoder reports how many bytes the frame took, and only that leads to the
                // next one. A count differing from the encoder's length would put every later
                // frame of the pass at a wrong offset.
                at += static_cast<size_t>(used);
            } else {
                // At the fixed rate the offset is simply k times 7, which relies on the encoder
                // having returned 7 for each frame.
                lpc10_decode(c.bytes.data() + k * frame_bytes, samples, st);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state, frame_samples);
    destroy_lpc10_decoder_state(st);
}

void BM_Lpc10Decode(benchmark::State &state) { decode_all(state, false); }
void BM_Lpc10DecodeVbr(benchmark::State &state) { decode_all(state, true); }

BENCHMARK(BM_Lpc10Encode);
BENCHMARK(BM_Lpc10EncodeVbr);
BENCHMARK(BM_Lpc10Decode);
BENCHMARK(BM_Lpc10DecodeVbr);

}  // namespace
