// Constant tables of the CELP codec, shared by encoder and decoder.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

namespace sona::celp {

constexpr int kOrder = 10;       // LPC order
constexpr int kSubframes = 4;    // subframes per frame
constexpr int kFrameBytes = 17;  // 136 bits
constexpr int kMinFrame = 240;
constexpr int kMaxFrame = 480;
constexpr int kMaxSubframe = kMaxFrame / kSubframes;
constexpr int kAcbExtra = 149;  // adaptive-codebook memory beyond one subframe
constexpr int kMaxAcb = kMaxSubframe + kAcbExtra;
constexpr int kDelayLevels = 256;   // 8-bit absolute delay index
constexpr int kDeltaLevels = 32;    // 5-bit delay offset
constexpr int kCodebookSize = 256;  // 8-bit stochastic codebook code
constexpr int kImpulseLength = 30;  // impulse response cut used by both searches

// Predictor coefficients: pc[0] = 1, A(z) = 1 + pc[1] z^-1 + ... + pc[10] z^-10.
using Predictor = std::array<float, kOrder + 1>;
using Lsps = std::array<float, kOrder>;

// Widths of the ten LSP indices (34 bits in all).
constexpr std::array<int, kOrder> sbits{3, 4, 4, 4, 4, 3, 3, 3, 3, 3};
// Widths of the subframe fields: delay index, delay offset, pitch gain, code, codebook gain.
constexpr std::array<int, 5> pbits{8, 5, 5, 8, 5};

// LSP quantiser levels in Hz; row i uses its first 2^sbits[i] entries.
constexpr int32_t lsp_hz[kOrder][16] = {
    {100, 170, 225, 250, 280, 340, 420, 500},
    {210, 235, 265, 295, 325, 360, 400, 440, 480, 520, 560, 610, 670, 740, 810, 880},
    {420, 460, 500, 540, 585, 640, 705, 775, 850, 950, 1050, 1150, 1250, 1350, 1450, 1550},
    {620, 660, 720, 795, 880, 970, 1080, 1170, 1270, 1370, 1470, 1570, 1670, 1770, 1870, 1970},
    {1000, 1050, 1130, 1210, 1285, 1350, 1430, 1510, 1590, 1670, 1750, 1850, 1950, 2050, 2150,
     2250},
    {1470, 1570, 1690, 1830, 2000, 2200, 2400, 2600},
    {1800, 1880, 1960, 2100, 2300, 2480, 2700, 2900},
    {2225, 2400, 2525, 2650, 2800, 2950, 3150, 3350},
    {2760, 2880, 3000, 3100, 3200, 3310, 3430, 3550},
    {3190, 3270, 3350, 3420, 3490, 3590, 3710, 3830}};

// LSPs of the frame before the first, on both sides.
inline constexpr Lsps lsp_initial{0.03f, 0.05f, 0.09f, 0.13f, 0.19f,
                                  0.23f, 0.29f, 0.33f, 0.39f, 0.44f};

constexpr int lsp_level_count(int i) { return 1 << sbits[i]; }

// The quantised LSP of level k of LSP i as a normalised frequency. Encoder
// and decoder both take it by this one formula so that they run identical
// synthesis filters.
constexpr float lsp_frequency(int i, int k) {
    return static_cast<float>(lsp_hz[i][k]) * static_cast<float>(1.0 / 8000.0);
}

namespace detail {

// Cosine by its Taylor series, accurate to a few double ulps on [0, pi]; the
// LSP search grid is built from it at compile time (a test checks it against
// std::cos).
constexpr double cos_series(double x) {
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 40; ++n) {
        term *= -x * x / ((2.0 * n - 1.0) * (2.0 * n));
        sum += term;
    }
    return sum;
}

constexpr auto make_search_grid() {
    std::array<std::array<float, 17>, kOrder> t{};
    for (int i = 0; i < kOrder; ++i) {
        for (int k = 0; k < 17; ++k) t[i][k] = -2.0f;
        for (int k = 0; k < lsp_level_count(i); ++k)
            t[i][k] = static_cast<float>(cos_series(2.0 * 3.141526 * (lsp_hz[i][k] / 8000.0)));
    }
    return t;
}

constexpr auto make_pdelay() {
    std::array<float, kDelayLevels> d{};
    // k + 1/3 and k + 2/3 are stored as k.33334 and k.66667.
    constexpr double thirds[3] = {0.0, 0.33334, 0.66667};
    for (int i = 0; i < kDelayLevels; ++i) {
        double v;
        if (i < 18)
            v = 20 + i / 3 + thirds[i % 3];
        else if (i < 50)
            v = 26 + (i - 18) / 4 + 0.25 * ((i - 18) % 4);
        else if (i < 188)
            v = 34 + (i - 50) / 3 + thirds[(i - 50) % 3];
        else
            v = 80 + (i - 188);
        d[i] = static_cast<float>(v);
    }
    return d;
}

constexpr int kPlus[] = {2,   5,   9,   13,  15,  17,  40,  41,  61,  82,  84,  91,  94,  106,
                         117, 122, 125, 127, 129, 133, 174, 188, 191, 194, 202, 204, 217, 232,
                         236, 245, 261, 262, 267, 269, 284, 286, 296, 314, 321, 324, 334, 337,
                         341, 360, 371, 378, 382, 402, 405, 410, 413, 420, 428, 438, 451, 457,
                         461, 464, 472, 483, 495, 531, 539, 542, 552, 567};
constexpr int kMinus[] = {7,   8,   20,  29,  31,  35,  38,  55,  56,  68,  70,  71,  74,  76,
                          92,  99,  109, 110, 123, 138, 142, 165, 177, 201, 207, 218, 222, 227,
                          233, 235, 241, 251, 258, 260, 263, 273, 292, 310, 319, 322, 330, 336,
                          338, 346, 350, 355, 364, 379, 387, 398, 416, 431, 434, 460, 462, 473,
                          482, 501, 506, 510, 512, 519, 522, 532, 537, 547, 557, 560};

constexpr auto make_codebook() {
    std::array<float, 630> c{};
    for (int p : kPlus) c[p] = 1.0f;
    for (int p : kMinus) c[p] = -1.0f;
    return c;
}

// submult rows, one list per column (rows 68.., 128.., 188.. onward).
constexpr int kHalf[] = {
    0,   0,   1,   2,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,   9,   9,
    10,  10,  11,  11,  12,  12,  13,  13,  14,  14,  15,  15,  16,  16,  17,  17,  18,  18,  19,
    19,  20,  21,  21,  22,  23,  23,  24,  25,  25,  26,  27,  27,  28,  29,  29,  30,  31,  31,
    32,  33,  33,  34,  35,  35,  36,  37,  37,  38,  39,  39,  40,  41,  41,  42,  43,  43,  44,
    45,  45,  46,  47,  47,  48,  49,  49,  50,  51,  51,  52,  52,  53,  53,  54,  54,  55,  55,
    56,  56,  57,  57,  58,  58,  59,  59,  60,  60,  61,  61,  62,  62,  63,  63,  64,  64,  65,
    65,  66,  66,  67,  67,  68,  68,  70,  71,  73,  74,  75,  77,  78,  80,  81,  83,  84,  86,
    87,  89,  90,  92,  93,  95,  96,  98,  99,  101, 102, 104, 105, 107, 108, 110, 111, 113, 114,
    116, 117, 119, 120, 122, 123, 125, 126, 128, 129, 131, 132, 134, 135, 137, 138, 140, 141, 143,
    144, 146, 147, 149, 150, 152, 153, 155, 156, 158, 159, 161, 162, 164, 165, 167, 168};
constexpr int kThird[] = {
    0,  0,  1,  1,  1,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  5,  6,  6,  6,  7,  7,
    7,  8,  8,  8,  9,  9,  9,  10, 10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14,
    15, 15, 15, 16, 16, 16, 17, 17, 17, 18, 18, 18, 19, 19, 20, 20, 21, 22, 23, 25, 26, 27,
    29, 30, 31, 33, 34, 35, 37, 38, 39, 41, 42, 43, 45, 46, 47, 49, 50, 51, 52, 53, 54, 55,
    56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77,
    78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95};
constexpr int kQuarter[] = {0,  1,  2,  2,  3,  4,  5,  5,  6,  7,  8,  8,  9,  10, 11, 11, 12,
                            13, 14, 14, 15, 16, 17, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                            28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                            45, 46, 47, 48, 49, 50, 51, 52, 52, 53, 54, 55, 55, 56, 57, 58, 58};

static_assert(std::size(kHalf) == 188 && std::size(kThird) == 128 && std::size(kQuarter) == 68);
static_assert(std::size(kPlus) == 66 && std::size(kMinus) == 68);

constexpr auto make_submult() {
    std::array<std::array<int32_t, 4>, kDelayLevels> s{};
    for (int d = 0; d < kDelayLevels; ++d) {
        s[d] = {0, -1, -1, -1};
        if (d >= 68) s[d] = {1, kHalf[d - 68], -1, -1};
        if (d >= 128) s[d] = {2, kHalf[d - 68], kThird[d - 128], -1};
        if (d >= 188) s[d] = {3, kHalf[d - 68], kThird[d - 128], kQuarter[d - 188]};
    }
    return s;
}

constexpr auto make_powers(double base) {
    std::array<float, kOrder + 1> p{};
    double v = 1.0;
    for (int k = 0; k <= kOrder; ++k, v *= base) p[k] = static_cast<float>(v);
    return p;
}

}  // namespace detail

// Evaluation grid of the LSP search: cos(2 pi f) of every quantiser level
// (with pi taken as 3.141526); unused slots hold -2.
inline constexpr auto lsp_search_grid = detail::make_search_grid();

// Adaptive-codebook delays in samples, ascending, with fractional steps.
inline constexpr auto pdelay = detail::make_pdelay();

// Per delay index: a count n and n delay indices near delay/2, /3 and /4.
inline constexpr auto submult = detail::make_submult();

// Stochastic codebook: ternary values; code c starts at stochastic_codebook[510 - 2c].
inline constexpr auto stochastic_codebook = detail::make_codebook();

inline constexpr std::array<float, 32> pitch2max5{
    -0.993f, -0.831f, -0.693f, -0.555f, -0.414f, -0.229f, 0.0f,   0.139f, 0.255f, 0.368f, 0.457f,
    0.531f,  0.601f,  0.653f,  0.702f,  0.745f,  0.780f,  0.816f, 0.850f, 0.881f, 0.915f, 0.948f,
    0.983f,  1.020f,  1.062f,  1.117f,  1.193f,  1.289f,  1.394f, 1.540f, 1.765f, 1.991f};

inline constexpr std::array<float, 32> gainlog5{
    -1330, -870, -660, -520, -418, -340, -278, -224, -178, -136, -98, -64, -35, -13, -3,  -1,
    1,     3,    13,   35,   64,   98,   136,  178,  224,  278,  340, 418, 520, 660, 870, 1330};

// Decision levels halfway between neighbouring gainlog5 levels.
inline constexpr std::array<float, 31> midpoints{
    -1100, -765, -590, -469,  -379, -309, -251, -201, -157, -117, -81, -49.5f, -24, -8,  -2,  0,
    2,     8,    24,   49.5f, 81,   117,  157,  201,  251,  309,  379, 469,    590, 765, 1100};

// LSP interpolation weights: previous frame's in subframes 1..4, then this frame's.
inline constexpr std::array<float, 8> lsp_weights{0.875f, 0.625f, 0.375f, 0.125f,
                                                  0.125f, 0.375f, 0.625f, 0.875f};

// Single-precision powers 0.8^k and 0.5^k, k = 0..10: the weighting filter and
// the postfilter's bandwidth factors.
inline constexpr auto powers_08 = detail::make_powers(0.8);
inline constexpr auto powers_05 = detail::make_powers(0.5);

}  // namespace sona::celp
