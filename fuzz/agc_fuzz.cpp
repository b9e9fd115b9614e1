// sonaAGC on arbitrary samples in blocks of arbitrary length, at any level
// (any float bit pattern). Input: the level (4 bytes), then blocks of
//   count (2 bytes, top bit: negative), samples.
// Checked: nothing read or written past the block (exact-size buffers), and
// no output sample beyond the target amplitude of the level.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.hpp"
#include "sona.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sona::fuzz::Input in(data, size);
    const uint32_t bits = in.be32();
    float level;
    std::memcpy(&level, &bits, sizeof level);
    SonaAgc *agc = sonaNewAGC(level);
    SONA_FUZZ_CHECK(agc != nullptr);

    // The target amplitude: the level clamped to 0.5..1 of full scale.
    const float l = std::isnan(level) || level < 0.5f ? 0.5f : std::min(level, 1.0f);
    const int64_t target = static_cast<int64_t>(static_cast<double>(l) * 2147418112.0);
    const int64_t limit = (target >> 16) + 1;

    while (!in.empty()) {
        const uint16_t c = in.be16();
        const int32_t count = (c & 0x8000) ? -(c & 0x7FFF) : (c & 0x7FFF);
        std::vector<int16_t> block(static_cast<size_t>(count > 0 ? count : 0));
        for (auto &s : block) s = static_cast<int16_t>(in.be16());
        const auto original = block;
        sonaAGC(agc, block.data(), count);
        for (size_t i = 0; i < block.size(); ++i)
            SONA_FUZZ_CHECK(std::abs(int64_t{block[i]}) <= limit);
        if (count <= 0) SONA_FUZZ_CHECK(block == original);
    }
    sonaDeleteAGC(agc);
    return 0;
}
