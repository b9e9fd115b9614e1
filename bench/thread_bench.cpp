// GSM packets decoded by one thread and by four at once, each thread with a
// decoder of its own, in wall-clock time: how far the library itself scales
// on this machine, for the Python layer's thread figures to be read beside
// (bench/python_overhead.py runs it). Threads:4's items_per_second over
// Threads:1's is the speed-up; like every time, it depends on the load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_support.hpp"
#include "sona.h"

namespace {

constexpr int kBlock = 160;
constexpr int kCapacity = 4096;

// The material in GSM packets without sequence numbers, so that decoding
// them again and again never finds one late.
const std::vector<std::vector<uint8_t>> &gsm_packets() {
    static const auto packets = [] {
        const auto &in = sona::bench::material();
        SonaEncState *enc = sonaNewEncState();
        sonaEncStateSetCodec(enc, SONA_CODEC_GSM);
        sonaEncStateHint(enc, SONA_HINT_SEQUENCE, 0);
        std::vector<std::vector<uint8_t>> out;
        for (size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
            std::vector<uint8_t> p(kCapacity);
            p.resize(static_cast<size_t>(
                sonaPacketEncode(p.data(), kBlock, in.data() + at, kCapacity, nullptr, enc)));
            out.push_back(std::move(p));
        }
        sonaDeleteEncState(enc);
        return out;
    }();
    return packets;
}

void GsmDecodeInThreads(benchmark::State &state) {
    const auto &packets = gsm_packets();
    SonaDecState *dec = sonaNewDecState();
    std::vector<int16_t> out(kCapacity);
    std::vector<uint8_t> work(kCapacity);
    size_t k = 0;
    for (auto _ : state) {
        const auto &p = packets[k];
        std::copy(p.begin(), p.end(), work.begin());
        benchmark::DoNotOptimize(sonaPacketDecode(work.data(), static_cast<int>(p.size()),
                                                  out.data(), kCapacity, nullptr, dec));
        k = (k + 1) % packets.size();
    }
    state.SetItemsProcessed(state.iterations());
    sonaDeleteDecState(dec);
}
BENCHMARK(GsmDecodeInThreads)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
