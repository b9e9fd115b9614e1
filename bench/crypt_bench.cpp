// Key derivation for a 20-byte pass phrase, classic and secure, and 20 ms
// mu-law packets under a secure key. The classic keyed packets are in
// waveform_bench.cpp (PacketEncode/ulaw_key, PacketDecode/ulaw_key).
//
// Target: a secure packet costs no more than a classic keyed one (inclusive
// instructions of sonaPacketEncode and sonaPacketDecode under callgrind,
// about 13,000 and 12,500 for the classic key; about 8,000 and 7,500 for
// the secure one when written).
#include <benchmark/benchmark.h>

#include <vector>

#include "sona.h"
#include "support/signals.hpp"

namespace {

constexpr int kBlock = 160;
constexpr uint8_t kSalt[16] = {1, 2, 3};

void KeyDerivation(benchmark::State &state) {
    for (auto _ : state) {
        SonaKey *k = sonacryptNewKey("twenty bytes phrase!", kSalt);
        benchmark::DoNotOptimize(k);
        sonacryptDeleteKey(k);
    }
}
BENCHMARK(KeyDerivation);

void SecureKeyDerivation(benchmark::State &state) {
    for (auto _ : state) {
        SonaKey *k = sonacryptNewSecureKey("twenty bytes phrase!", kSalt);
        benchmark::DoNotOptimize(k);
        sonacryptDeleteKey(k);
    }
}
BENCHMARK(SecureKeyDerivation)->Unit(benchmark::kMillisecond);

const SonaKey *secure_key() {
    static const uint8_t bytes[32] = {7, 7, 7};
    static SonaKey *k = sonacryptNewSecureKeyFromBytes(bytes);
    return k;
}

const std::vector<int16_t> &material() {
    static const auto m = sona::test::speech_like(10.0);
    return m;
}

void SecurePacketEncode(benchmark::State &state) {
    const auto &in = material();
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    std::vector<uint8_t> packet(512);
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            sonaPacketEncode(packet.data(), kBlock, in.data() + at, 512, secure_key(), enc));
        at = (at + kBlock) % (in.size() - kBlock);
    }
    state.SetItemsProcessed(state.iterations());
    sonaDeleteEncState(enc);
}
BENCHMARK(SecurePacketEncode);

// Each packet is accepted once, so the decoder starts afresh after every
// pass over the encoded material.
void SecurePacketDecode(benchmark::State &state) {
    const auto &in = material();
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
        std::vector<uint8_t> p(512);
        p.resize(sonaPacketEncode(p.data(), kBlock, in.data() + at, 512, secure_key(), enc));
        packets.push_back(p);
    }
    sonaDeleteEncState(enc);
    SonaDecState *dec = sonaNewDecState();
    std::vector<int16_t> out(kBlock);
    std::vector<uint8_t> work(512);
    size_t k = 0;
    for (auto _ : state) {
        const auto &p = packets[k];
        std::copy(p.begin(), p.end(), work.begin());  // decoding works in place
        benchmark::DoNotOptimize(sonaPacketDecode(work.data(), static_cast<int>(p.size()),
                                                  out.data(), kBlock, secure_key(), dec));
        if (++k == packets.size()) {
            state.PauseTiming();
            sonaDeleteDecState(dec);
            dec = sonaNewDecState();
            k = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    sonaDeleteDecState(dec);
}
BENCHMARK(SecurePacketDecode);

}  // namespace
