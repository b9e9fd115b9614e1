// sonaRateFlow with arbitrary rates, block sizes and output room. Input:
// the two rates (4 bytes each, any 32-bit value), then blocks of
//   input count (2 bytes), output room (2 bytes), samples.
// Checked: counts within what was offered, nothing read past the input or
// written past the room (exact-size buffers), every output lies between the
// smallest and largest input offered so far (linear interpolation), and at equal
// rates the output is the input, delayed.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "sona.h"

namespace {

// A count from 16 input bits: mostly small, with the top bit making it negative.
int32_t count_of(uint16_t bits) {
    const int32_t n = bits & 0x7FFF;
    return (bits & 0x8000) ? -n : n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sona::fuzz::Input in(data, size);
    const auto in_rate = static_cast<int32_t>(in.be32());
    const auto out_rate = static_cast<int32_t>(in.be32());
    SonaRate *rate = sonaNewRate(in_rate, out_rate);
    SONA_FUZZ_CHECK((rate != nullptr) == (in_rate > 0 && out_rate > 0));
    if (!rate) return 0;

    std::vector<int16_t> consumed, produced;
    int16_t lo = 32767, hi = -32768;
    while (!in.empty()) {
        const int32_t n = count_of(in.be16());
        const int32_t m = count_of(in.be16());
        std::vector<int16_t> block(static_cast<size_t>(std::max(n, 0)));
        for (auto &s : block) s = static_cast<int16_t>(in.be16());
        std::vector<int16_t> out(static_cast<size_t>(std::max(m, 0)));
        for (const int16_t s : block) {
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        int32_t in_count = n, out_count = m;
        sonaRateFlow(rate, block.data(), out.data(), &in_count, &out_count);
        SONA_FUZZ_CHECK(in_count >= 0 && in_count <= std::max(n, 0));
        SONA_FUZZ_CHECK(out_count >= 0 && out_count <= std::max(m, 0));

        consumed.insert(consumed.end(), block.begin(), block.begin() + in_count);
        for (int32_t i = 0; i < out_count; ++i) SONA_FUZZ_CHECK(out[i] >= lo && out[i] <= hi);
        produced.insert(produced.end(), out.begin(), out.begin() + out_count);
    }
    if (in_rate == out_rate) {
        SONA_FUZZ_CHECK(produced.size() <= consumed.size());
        SONA_FUZZ_CHECK(std::equal(produced.begin(), produced.end(), consumed.begin()));
    }
    sonaDeleteRate(rate);
    return 0;
}
