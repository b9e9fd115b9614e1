// IMA (Intel/DVI) ADPCM: 4-bit codes, two per byte, earlier sample in the
// high nibble.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sona_codecs.h"

namespace {

constexpr std::array<int16_t, 89> stepsizeTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr std::array<int8_t, 16> indexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                               -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int kMaxIndex = 88;

// Per step index: the reconstruction change of each 3-bit magnitude m
// (step >> 3 plus step, step >> 1 and step >> 2 for bits 2, 1 and 0 of m)
// and the step index that follows it. The changes grow with m, so the
// encoder's successive halving picks the largest m whose change minus the
// base change does not exceed the difference.
struct StepRow {
    std::array<int32_t, 8> change;
    std::array<uint8_t, 8> next;
};

constexpr auto steps = [] {
    std::array<StepRow, 89> t{};
    for (int i = 0; i <= kMaxIndex; ++i) {
        const int32_t step = stepsizeTable[i];
        for (int m = 0; m < 8; ++m) {
            t[i].change[m] = (step >> 3) + ((m & 4) ? step : 0) + ((m & 2) ? step >> 1 : 0) +
                             ((m & 1) ? step >> 2 : 0);
            t[i].next[m] = static_cast<uint8_t>(std::clamp(i + indexTable[m], 0, kMaxIndex));
        }
    }
    return t;
}();

struct Coder {
    int32_t predicted;
    size_t index;

    explicit Coder(const AdpcmState &s)
        : predicted(s.predicted),
          index(static_cast<size_t>(std::clamp<int32_t>(s.step_index, 0, kMaxIndex))) {}

    void store(AdpcmState &s) const {
        s.predicted = static_cast<int16_t>(predicted);
        s.step_index = static_cast<int8_t>(index);
    }

    // Moves the prediction by the change of magnitude m, down when sign is set.
    void apply(int32_t sign, size_t m) {
        const StepRow &row = steps[index];
        const int32_t change = row.change[m];
        predicted =
            sign ? std::max(predicted - change, -32768) : std::min(predicted + change, 32767);
        index = row.next[m];
    }

    int32_t encode(int32_t x) {
        const auto &c = steps[index].change;
        const int32_t signed_diff = x - predicted;
        const int32_t sign = signed_diff < 0 ? 8 : 0;
        const int32_t diff = std::abs(signed_diff) + c[0];
        size_t m = diff >= c[4] ? 4 : 0;
        m |= diff >= c[m | 2] ? 2 : 0;
        m |= diff >= c[m | 1] ? 1 : 0;
        apply(sign, m);
        return sign | static_cast<int32_t>(m);
    }

    int16_t decode(int32_t code) {
        apply(code & 8, static_cast<size_t>(code & 7));
        return static_cast<int16_t>(predicted);
    }
};

}  // namespace

extern "C" {

int32_t adpcm_coder(const int16_t *samples, uint8_t *bytes, int32_t count, AdpcmState *state) {
    if (count <= 0 || !state) return 0;
    Coder c(*state);
    const int32_t pairs = count / 2;
    for (int32_t k = 0; k < pairs; ++k) {
        const int32_t high = c.encode(samples[2 * k]);
        bytes[k] = static_cast<uint8_t>((high << 4) | c.encode(samples[2 * k + 1]));
    }
    if (count & 1) {
        // The last byte's second code has no sample of its own: it codes the
        // last sample again, so the extra decoded sample repeats it.
        const int32_t last = samples[count - 1];
        const int32_t high = c.encode(last);
        bytes[pairs] = static_cast<uint8_t>((high << 4) | c.encode(last));
    }
    c.store(*state);
    return pairs + (count & 1);
}

int32_t adpcm_decoder(const uint8_t *bytes, int16_t *samples, int32_t byte_count,
                      AdpcmState *state) {
    if (byte_count <= 0 || !state) return 0;
    Coder c(*state);
    for (int32_t k = 0; k < byte_count; ++k) {
        samples[2 * k] = c.decode(bytes[k] >> 4);
        samples[2 * k + 1] = c.decode(bytes[k] & 0x0F);
    }
    c.store(*state);
    return 2 * byte_count;
}

}  // extern "C"
