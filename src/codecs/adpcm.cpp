// IMA (Intel/DVI) ADPCM: 4-bit codes, two per byte, earlier sample in the
// high nibble.
#include <algorithm>
#include <array>
#include <cstdint>

#include "sona_codecs.h"

namespace {

// Each step is roughly a tenth larger than the one before, once past the small values, so moving
// the index scales the step by a ratio.
constexpr std::array<int16_t, 89> stepsizeTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the whole 4-bit code. The sign bit does not matter here, so the halves are equal:
// magnitudes 0 to 3 shrink the step, 4 to 7 enlarge it.
constexpr std::array<int8_t, 16> indexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                               -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int kMaxIndex = 88;

struct Coder {
    int32_t predicted;
    int32_t index;

    // The clamp keeps an index from the caller's state, such as -1 or 100, from reading outside
    // the table.
    explicit Coder(const AdpcmState &s)
        : predicted(s.predicted), index(std::clamp<int32_t>(s.step_index, 0, kMaxIndex)) {}

    // The casts lose nothing: apply keeps predicted within 16 bits and index within 0 to 88.
    void store(AdpcmState &s) const {
        s.predicted = static_cast<int16_t>(predicted);
        s.step_index = static_cast<int8_t>(index);
    }

    // Encoder and decoder both end here with the same code and change, which keeps their
    // predictions equal. The index moves last, so the new step counts from the next sample on.
    void apply(int32_t code, int32_t change) {
        predicted = (code & 8) ? std::max(predicted - change, -32768)
                               : std::min(predicted + change, 32767);
        index = std::clamp(index + indexTable[code], 0, kMaxIndex);
    }

    // Finds the magnitude bits by successive halving. From predicted 0 and index 0 (step 7), x =
    // 10 sets bit 4 (3 left), then bit 2 against 3 (0 left), and not bit 1: code 6, change 7 + 3 =
    // 10, next index 6.
    int32_t encode(int32_t x) {
        int32_t step = stepsizeTable[index];
        int32_t diff = x - predicted;
        int32_t code = 0;
        if (diff < 0) code = 8, diff = -diff;
        // The base change of an eighth of a step puts the result near the middle of the interval a
        // code covers.
        int32_t change = step >> 3;
        if (diff >= step) code |= 4, diff -= step, change += step;
        step >>= 1;
        if (diff >= step) code |= 2, diff -= step, change += step;
        step >>= 1;
        if (diff >= step) code |= 1, change += step;
        apply(code, change);
        return code;
    }

    // Adds up the same shifted parts of the step as encode, so the change matches exactly,
    // rounding included.
    int16_t decode(int32_t code) {
        const int32_t step = stepsizeTable[index];
        int32_t change = step >> 3;
        if (code & 4) change += step;
        if (code & 2) change += step >> 1;
        if (code & 1) change += step >> 2;
        apply(code, change);
        return static_cast<int16_t>(predicted);
    }
};

}  // namespace

extern "C" {

// Returns the bytes written, half the count rounded up: 5 samples give 3 bytes. The state carries
// over, so a signal may be coded in several calls.
int32_t adpcm_coder(const int16_t *samples, uint8_t *bytes, int32_t count, AdpcmState *state) {
    if (count <= 0 || !state) return 0;
    Coder c(*state);
    int32_t k = 0;
    for (int32_t i = 0; i < count; i += 2) {
        const int32_t high = c.encode(samples[i]);
        // An odd count codes its last sample twice, so the extra decoded
        // sample repeats it.
        const int32_t low = c.encode(samples[std::min(i + 1, count - 1)]);
        bytes[k++] = static_cast<uint8_t>((high << 4) | low);
    }
    c.store(*state);
    return k;
}

// Writes two samples for each byte, so samples needs room for 2 * byte_count.
int32_t adpcm_decoder(const uint8_t *bytes, int16_t *samples, int32_t byte_count,
                      AdpcmState *state) {
    if (byte_count <= 0 || !state) return 0;
    Coder c(*state);
    for (int32_t k = 0; k < byte_count; ++k) {
        // The high nibble must be decoded first, because each code builds on the state the one
        // before it left.
        samples[2 * k] = c.decode(bytes[k] >> 4);
        samples[2 * k + 1] = c.decode(bytes[k] & 0x0F);
    }
    c.store(*state);
    return 2 * byte_count;
}

}  // extern "C"
