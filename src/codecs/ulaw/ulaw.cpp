// Mu-law companding: one table lookup per sample each way. Both tables are
// built at compile time from the decoded magnitudes and decision levels.
#include <array>
#include <cstdint>

#include "sona_codecs.h"

namespace {

using Levels = std::array<int16_t, 128>;

// Decoded magnitude of each index m (8 segments of 16 steps).
constexpr Levels decoded = {
    0,     8,     16,    24,    32,    40,    48,    56,    64,    72,    80,    88,    96,
    104,   112,   120,   132,   148,   164,   180,   196,   212,   228,   245,   261,   277,
    293,   309,   325,   341,   357,   373,   397,   429,   461,   494,   526,   558,   590,
    622,   654,   686,   718,   751,   783,   815,   847,   879,   927,   992,   1056,  1120,
    1184,  1249,  1313,  1377,  1441,  1506,  1570,  1634,  1698,  1763,  1827,  1891,  1988,
    2116,  2245,  2373,  2502,  2630,  2759,  2887,  3016,  3144,  3273,  3402,  3530,  3659,
    3787,  3916,  4108,  4365,  4623,  4880,  5137,  5394,  5651,  5908,  6165,  6422,  6679,
    6936,  7193,  7450,  7707,  7964,  8350,  8864,  9378,  9892,  10406, 10920, 11435, 11949,
    12463, 12977, 13491, 14005, 14519, 15033, 15548, 16062, 16833, 17861, 18889, 19918, 20946,
    21974, 23002, 24031, 25059, 26087, 27115, 28143, 29172, 30200, 31228, 32256};

// Smallest non-negative sample that encodes to each index.
constexpr Levels positive_levels = {
    0,     8,     16,    24,    32,    40,    48,    56,    64,    72,    80,    88,    96,
    104,   112,   120,   128,   144,   160,   176,   192,   208,   224,   240,   256,   272,
    288,   304,   320,   336,   352,   368,   384,   416,   448,   480,   512,   544,   576,
    608,   640,   672,   704,   736,   768,   800,   832,   864,   896,   960,   1024,  1088,
    1152,  1216,  1280,  1344,  1408,  1472,  1536,  1600,  1664,  1736,  1800,  1864,  1928,
    2056,  2184,  2312,  2440,  2568,  2696,  2824,  2952,  3080,  3208,  3336,  3464,  3592,
    3728,  3856,  3984,  4240,  4496,  4752,  5008,  5264,  5520,  5784,  6040,  6296,  6552,
    6808,  7064,  7320,  7584,  7840,  8096,  8608,  9120,  9640,  10152, 10664, 11176, 11696,
    12208, 12720, 13232, 13752, 14264, 14776, 15288, 15808, 16320, 17352, 18376, 19408, 20432,
    21464, 22488, 23520, 24544, 25576, 26600, 27632, 28656, 29688, 30712, 31744};

// Smallest magnitude of a negative sample that encodes to each index (index 0 unused).
constexpr Levels negative_levels = {
    0,     1,     9,     17,    25,    33,    41,    49,    57,    65,    73,    81,    89,
    97,    105,   113,   121,   137,   153,   169,   185,   201,   217,   233,   257,   273,
    289,   305,   321,   337,   353,   369,   385,   417,   449,   481,   513,   545,   577,
    609,   641,   673,   705,   737,   769,   801,   833,   865,   897,   961,   1025,  1089,
    1153,  1217,  1281,  1345,  1409,  1473,  1537,  1601,  1665,  1729,  1793,  1857,  1921,
    2049,  2177,  2313,  2441,  2569,  2697,  2825,  2953,  3081,  3209,  3337,  3465,  3593,
    3721,  3849,  3977,  4241,  4497,  4753,  5009,  5265,  5521,  5777,  6033,  6297,  6553,
    6809,  7065,  7321,  7577,  7833,  8097,  8609,  9121,  9633,  10153, 10665, 11177, 11689,
    12209, 12721, 13233, 13745, 14265, 14777, 15289, 15809, 16321, 17345, 18377, 19401, 20433,
    21457, 22489, 23513, 24545, 25577, 26601, 27633, 28657, 29689, 30713, 31745};

constexpr std::array<int16_t, 256> make_u2s() {
    std::array<int16_t, 256> t{};
    for (int m = 0; m < 128; ++m) {
        t[0xFF - m] = decoded[m];
        t[0x7F - m] = static_cast<int16_t>(-decoded[m]);
    }
    return t;
}

// Indexed by the sample's 16-bit pattern shifted right by 3. Each side is
// walked from small magnitudes up, so the index only ever grows.
constexpr std::array<uint8_t, 8192> make_s2u() {
    std::array<uint8_t, 8192> t{};
    int m = 0;
    for (int i = 0; i < 4096; ++i) {  // samples 8i .. 8i + 7
        while (m < 127 && positive_levels[m + 1] <= 8 * i) ++m;
        t[i] = static_cast<uint8_t>(0xFF - m);
    }
    m = 1;
    for (int i = 8191; i >= 4096; --i) {  // magnitudes 8 (8192 - i) - 7 .. 8 (8192 - i)
        while (m < 127 && negative_levels[m + 1] <= 8 * (8192 - i) - 7) ++m;
        t[i] = static_cast<uint8_t>(0x7F - m);
    }
    return t;
}

constexpr auto u2s = make_u2s();
constexpr auto s2u = make_s2u();

}  // namespace

extern "C" {

int32_t ulawEncode(const int16_t *samples, uint8_t *bytes, int32_t count) {
    for (int32_t k = 0; k < count; ++k) bytes[k] = s2u[static_cast<uint16_t>(samples[k]) >> 3];
    return count;
}

int32_t ulawDecode(const uint8_t *bytes, int16_t *samples, int32_t count) {
    for (int32_t k = 0; k < count; ++k) samples[k] = u2s[bytes[k]];
    return count;
}

}  // extern "C"
