// Packet encode and decode of 20 ms blocks with the waveform codecs, and the
// raw codec calls for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "sona.h"
#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

// Times coding one 160-sample block per iteration, first through the packet layer with and without
// a key, then by calling the codec functions directly, so that the gap between matching rows is
// what the packet layer adds. All the benchmarks draw on one shared passage of speech and the
// keyed ones on one shared key. The encoders walk through the passage block by block, while the
// decoders replay data encoded before their timed loop.
constexpr int kBlock = 160;

const std::vector<int16_t> &material() {
    static const auto m = sona::test::speech_like(10.0);
    return m;
}

SonaKey *bench_key() {
    // Made at the first call and then shared, so the packets a keyed decode run prepares are
    // opened with the key that closed them.
    static SonaKey *k = sonacryptNewKey("benchmark pass phrase", nullptr);
    return k;
}

void PacketEncode(benchmark::State &state, int codec, bool keyed) {
    const auto &in = material();
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, codec);
    std::vector<uint8_t> packet(512);
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sonaPacketEncode(packet.data(), kBlock, in.data() + at, 512,
                                                  keyed ? bench_key() : nullptr, enc));
        // Staying below size - kBlock keeps the whole block inside the passage: with 80000
        // samples, at goes from 0 to 79680 and then wraps to 0.
        at = (at + kBlock) % (in.size() - kBlock);
    }
    state.SetItemsProcessed(state.iterations());
    sonaDeleteEncState(enc);
}

void PacketDecode(benchmark::State &state, int codec, bool keyed) {
    const auto &in = material();
    // Has to come before the packets are encoded, as the encoder state follows this global
    // setting.
    sona_state.use_sequence = 0;  // so that replaying the packets is never "late"
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, codec);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
        std::vector<uint8_t> p(512);
        p.resize(sonaPacketEncode(p.data(), kBlock, in.data() + at, 512,
                                  keyed ? bench_key() : nullptr, enc));
        packets.push_back(p);
    }
    sonaDeleteEncState(enc);
    SonaDecState *dec = sonaNewDecState();
    std::vector<int16_t> out(kBlock * 2);
    std::vector<uint8_t> work(512);
    size_t k = 0;
    for (auto _ : state) {
        const auto &p = packets[k];
        // The copy is part of the measured time; it keeps the stored packet intact for the next
        // round.
        std::copy(p.begin(), p.end(), work.begin());  // decoding with a key works in place
        benchmark::DoNotOptimize(sonaPacketDecode(work.data(), static_cast<int>(p.size()),
                                                  out.data(), kBlock * 2,
                                                  keyed ? bench_key() : nullptr, dec));
        k = (k + 1) % packets.size();
    }
    state.SetItemsProcessed(state.iterations());
    // The setting is global, so it is switched back on for the benchmarks that run after this one.
    sona_state.use_sequence = 1;
    sonaDeleteDecState(dec);
}

void RawUlawEncode(benchmark::State &state) {
    const auto &in = material();
    std::vector<uint8_t> bytes(kBlock);
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ulawEncode(in.data() + at, bytes.data(), kBlock));
        at = (at + kBlock) % (in.size() - kBlock);
    }
    state.SetItemsProcessed(state.iterations());
}

void RawUlawDecode(benchmark::State &state) {
    std::vector<uint8_t> bytes(kBlock);
    ulawEncode(material().data(), bytes.data(), kBlock);
    std::vector<int16_t> out(kBlock);
    for (auto _ : state) benchmark::DoNotOptimize(ulawDecode(bytes.data(), out.data(), kBlock));
    state.SetItemsProcessed(state.iterations());
}

void RawAdpcmEncode(benchmark::State &state) {
    const auto &in = material();
    // ADPCM packs two samples into a byte, so 160 samples take 80 bytes.
    std::vector<uint8_t> bytes(kBlock / 2);
    // Carried from block to block, as in a continuous stream.
    AdpcmState st{};
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(adpcm_coder(in.data() + at, bytes.data(), kBlock, &st));
        at = (at + kBlock) % (in.size() - kBlock);
    }
    state.SetItemsProcessed(state.iterations());
}

void RawAdpcmDecode(benchmark::State &state) {
    std::vector<uint8_t> bytes(kBlock / 2);
    AdpcmState st{};
    adpcm_coder(material().data(), bytes.data(), kBlock, &st);
    std::vector<int16_t> out(kBlock);
    for (auto _ : state) {
        // The block was encoded from a zeroed state, so each pass decodes it from one too and
        // repeats the same work.
        AdpcmState d{};
        // The length here is in bytes (80), where adpcm_coder takes samples (160).
        benchmark::DoNotOptimize(adpcm_decoder(bytes.data(), out.data(), kBlock / 2, &d));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(PacketEncode, ulaw, SONA_CODEC_ULAW, false);
BENCHMARK_CAPTURE(PacketEncode, ulaw_key, SONA_CODEC_ULAW, true);
BENCHMARK_CAPTURE(PacketEncode, adpcm, SONA_CODEC_ADPCM, false);
BENCHMARK_CAPTURE(PacketEncode, adpcm_key, SONA_CODEC_ADPCM, true);
BENCHMARK_CAPTURE(PacketDecode, ulaw, SONA_CODEC_ULAW, false);
BENCHMARK_CAPTURE(PacketDecode, ulaw_key, SONA_CODEC_ULAW, true);
BENCHMARK_CAPTURE(PacketDecode, adpcm, SONA_CODEC_ADPCM, false);
BENCHMARK_CAPTURE(PacketDecode, adpcm_key, SONA_CODEC_ADPCM, true);
BENCHMARK(RawUlawEncode);
BENCHMARK(RawUlawDecode);
BENCHMARK(RawAdpcmEncode);
BENCHMARK(RawAdpcmDecode);

}  // namespace
