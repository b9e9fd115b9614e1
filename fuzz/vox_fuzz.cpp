// sonaVOX on arbitrary samples in blocks of arbitrary length, with any
// hangover and level. Input: hangover and level (4 bytes each), then blocks
// of count (2 bytes, top bit: negative), samples.
// Checked: nothing read past the block (exact-size buffers), and each
// decision against the detector's rule: a block whose mean magnitude reaches
// the threshold is voice and restarts the hangover, otherwise it is voice
// only while hangover remains.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.hpp"
#include "levels.hpp"
#include "sona.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sona::fuzz::Input in(data, size);
    const auto hangover = static_cast<int32_t>(in.be32());
    const auto level = static_cast<int32_t>(in.be32());
    SonaVox *vox = sonaNewVOX(hangover, level);
    SONA_FUZZ_CHECK(vox != nullptr);
    const int64_t threshold = sona::vox_threshold_of_level(level);

    int64_t countdown = 0;
    while (!in.empty()) {
        const uint16_t c = in.be16();
        const int32_t count = (c & 0x8000) ? -(c & 0x7FFF) : (c & 0x7FFF);
        std::vector<int16_t> block(static_cast<size_t>(count > 0 ? count : 0));
        int64_t sum = 0;
        for (auto &s : block) {
            s = static_cast<int16_t>(in.be16());
            sum += std::abs(int32_t{s});
        }
        const int32_t voice = sonaVOX(vox, block.data(), count);
        int32_t expected = 0;
        if (count > 0 && sum / count >= threshold) {
            countdown = hangover;
            expected = 1;
        } else if (countdown > 0) {
            if (count > 0) countdown -= count;
            expected = 1;
        }
        SONA_FUZZ_CHECK(voice == expected);
    }
    sonaDeleteVOX(vox);
    return 0;
}
