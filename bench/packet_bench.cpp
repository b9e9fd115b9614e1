// Packet encode and decode, one frame's block per packet (160 samples for
// the codecs that take any count), for every codec of the build, without a
// key, over two seconds of speech-like material; the "Own" variants run
// states with settings of their own (one per-state hint each) instead of
// states that follow sona_state. Instruction counts per call come from
// callgrind (bench/icount.py ... sonaPacketEncode
// sonaPacketDecode); times 160 / block they are counts per 20 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench_support.hpp"
#include "sona.h"

namespace {

using namespace sona::bench;

constexpr int kCapacity = 4096;
// Every benchmark codes one period of the material (two seconds), so that
// a count per call is the same from run to run.
constexpr int kPeriod = 16000;

std::vector<std::vector<uint8_t>> encode_period(int codec, int block) {
    const auto &in = material();
    const size_t end = kPeriod;
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, codec);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at + block <= end; at += block) {
        std::vector<uint8_t> p(kCapacity);
        p.resize(sonaPacketEncode(p.data(), block, in.data() + at, kCapacity, nullptr, enc));
        packets.push_back(p);
    }
    sonaDeleteEncState(enc);
    return packets;
}

void PacketEncode(benchmark::State &state, int codec, int block, bool own) {
    const auto &in = material();
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, codec);
    if (own) sonaEncStateHint(enc, SONA_HINT_SEQUENCE, 1);
    std::vector<uint8_t> packet(kCapacity);
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            sonaPacketEncode(packet.data(), block, in.data() + at, kCapacity, nullptr, enc));
        at = (at + block) % (kPeriod - kPeriod % block);
    }
    state.SetItemsProcessed(state.iterations());
    sonaDeleteEncState(enc);
}

void PacketDecode(benchmark::State &state, int codec, int block, bool own) {
    sona_state.use_sequence = 0;  // so that replaying the packets is never "late"
    const auto packets = encode_period(codec, block);
    SonaDecState *dec = sonaNewDecState();
    if (own) sonaDecStateHint(dec, SONA_HINT_SILENCE, 0);
    std::vector<int16_t> out(kCapacity);
    std::vector<uint8_t> work(kCapacity);
    size_t k = 0;
    for (auto _ : state) {
        const auto &p = packets[k];
        std::copy(p.begin(), p.end(), work.begin());  // the OpenLPC decoder alters its frames
        benchmark::DoNotOptimize(sonaPacketDecode(work.data(), static_cast<int>(p.size()),
                                                  out.data(), kCapacity, nullptr, dec));
        k = (k + 1) % packets.size();
    }
    state.SetItemsProcessed(state.iterations());
    sona_state.use_sequence = 1;
    sonaDeleteDecState(dec);
}

// Registered at start-up for the codecs of this build, named by id.
const bool registered = [] {
    for (int codec = 0; codec <= SONA_PACKET_CODEC_MASK; ++codec) {
        SonaCodecInfo info{};
        if (!sonaCodecInfo(codec, &info)) continue;
        const int block = info.samples_per_frame > 0 ? info.samples_per_frame : 160;
        for (bool own : {false, true}) {
            char name[32];
            std::snprintf(name, sizeof name, "PacketEncode%s/%d", own ? "Own" : "", codec);
            benchmark::RegisterBenchmark(name, PacketEncode, codec, block, own)
                ->Iterations(kPeriod / block);
            std::snprintf(name, sizeof name, "PacketDecode%s/%d", own ? "Own" : "", codec);
            benchmark::RegisterBenchmark(name, PacketDecode, codec, block, own)
                ->Iterations(kPeriod / block);
        }
    }
    return true;
}();

}  // namespace
