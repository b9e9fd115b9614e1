// Key derivation for a 20-byte pass phrase.
#include <benchmark/benchmark.h>

#include "sona.h"

namespace {

void KeyDerivation(benchmark::State &state) {
    const uint8_t salt[16] = {1, 2, 3};
    for (auto _ : state) {
        SonaKey *k = sonacryptNewKey("twenty bytes phrase!", salt);
        benchmark::DoNotOptimize(k);
        sonacryptDeleteKey(k);
    }
}
BENCHMARK(KeyDerivation);

}  // namespace
