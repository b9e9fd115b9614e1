// Constant tables of the LPC-10 coder: pitch lags and codes, RMS levels,
// reflection-coefficient quantisers, the analysis low-pass filter, the
// voicing discriminant and the voiced excitation pulse.
#pragma once

#include <array>
#include <cstdint>

namespace sona::lpc10 {

inline constexpr int32_t kFrameSamples = 180;
inline constexpr int32_t kFrameBytes = 7;
inline constexpr int32_t kOrder = 10;
inline constexpr int32_t kLags = 60;

// Pitch lags in samples; pitch index k stands for tau[k - 1].
inline constexpr std::array<int32_t, kLags> tau = [] {
    std::array<int32_t, kLags> t{};
    int32_t i = 0;
    for (int32_t lag = 20; lag <= 39; ++lag) t[i++] = lag;
    for (int32_t lag = 40; lag <= 80; lag += 2) t[i++] = lag;
    for (int32_t lag = 84; lag <= 156; lag += 4) t[i++] = lag;
    return t;
}();

// Pitch code of each pitch index, in index order.
inline constexpr std::array<int32_t, kLags> entau = {
    19, 11, 27, 25, 29, 21, 23, 22, 30, 14, 15,  7,   39,  38, 46,  42,  43,  41,  45,  37,
    53, 49, 51, 50, 54, 52, 60, 56, 58, 26, 90,  88,  92,  84, 86,  82,  83,  81,  85,  69,
    77, 73, 75, 74, 78, 70, 71, 67, 99, 97, 113, 112, 114, 98, 106, 104, 108, 100, 101, 76};

// Lag of each pitch code; codes that carry no lag map below 5: 0 for the
// codes of at most one set bit, 1 for those of six or seven, 3 for the rest.
inline constexpr std::array<int32_t, 128> detau = [] {
    std::array<int32_t, 128> d{};
    for (auto &v : d) v = 3;
    for (int32_t c : {0, 1, 2, 4, 8, 16, 32, 64}) d[c] = 0;
    for (int32_t c : {63, 95, 111, 119, 123, 125, 126, 127}) d[c] = 1;
    for (int32_t k = 0; k < kLags; ++k) d[entau[k]] = tau[k];
    return d;
}();

// RMS levels, loudest first.
inline constexpr std::array<int32_t, 64> rmst = {
    1024, 936, 856, 784, 718, 656, 600, 550, 502, 460, 420, 384, 352, 328, 294, 270,
    246,  226, 206, 188, 172, 158, 144, 132, 120, 110, 102, 92,  84,  78,  70,  64,
    60,   54,  50,  46,  42,  38,  34,  32,  30,  26,  24,  22,  20,  18,  17,  16,
    15,   14,  13,  12,  11,  10,  9,   8,   7,   6,   5,   4,   3,   2,   1,   0};

// RC1/RC2 magnitude in steps of 1/64 -> 4-bit code.
inline constexpr std::array<int32_t, 64> entab6 = [] {
    std::array<int32_t, 64> t{};
    constexpr std::array<int32_t, 16> first = {0,  6,  13, 20, 27, 34, 39, 44,
                                               49, 53, 56, 58, 60, 61, 62, 63};
    for (int32_t code = 0; code < 16; ++code)
        for (int32_t m = first[code]; m < (code < 15 ? first[code + 1] : 64); ++m) t[m] = code;
    return t;
}();

// RC1/RC2 decoder levels; the decoder uses the even-indexed entries.
inline constexpr std::array<int32_t, 32> detab7 = {
    4,   11,  18,  25,  32,  39,  46,  53,  60,  66,  72,  77,  82,  87,  92,  96,
    101, 104, 108, 111, 114, 115, 117, 119, 121, 122, 123, 124, 125, 126, 127, 127};

// Field widths of RC1..RC10.
inline constexpr std::array<int32_t, kOrder> lpcbits = {5, 5, 5, 5, 4, 4, 4, 4, 3, 3};

// Sign bit of a field of width w.
inline constexpr std::array<int32_t, 9> bit = {0, 1, 2, 4, 8, 16, 32, 64, 128};

// Linear quantiser of one of RC3..RC10.
struct LinearRc {
    int32_t offset;    // encoder offset
    float scale;       // encoder scale
    int32_t divisor;   // encoder step
    int32_t shift;     // decoder shift
    int32_t rounding;  // decoder rounding offset
    float decoder_scale;
    float decoder_offset;
};

inline constexpr std::array<LinearRc, 8> linear_rc = {{
    {-1152, 0.0112f, 8, 10, 511, 0.6953f, 1152.0f},
    {2816, 0.0125f, 8, 10, 511, 0.625f, -2816.0f},
    {1536, 0.0135f, 16, 11, 1023, 0.5781f, -1536.0f},
    {3584, 0.0143f, 16, 11, 1023, 0.5469f, -3584.0f},
    {1280, 0.0147f, 16, 11, 1023, 0.5312f, -1280.0f},
    {2432, 0.0145f, 16, 11, 1023, 0.5391f, -2432.0f},
    {-768, 0.0167f, 32, 12, 2047, 0.4688f, 768.0f},
    // RC10 decodes with the shift of a 2-bit code although its field has 3 bits.
    {1920, 0.0204f, 64, 13, 4095, 0.3828f, -1920.0f},
}};

// First half of the symmetric 31-tap low-pass filter (h[15] is the centre tap).
inline constexpr std::array<float, 16> lowpass_half = {
    -0.00972019881f, -0.0105179986f, -0.00834796485f, 0.000586077396f,
    0.0130892089f,   0.0217052232f,  0.0184161253f,   0.000339722988f,
    -0.0260797087f,  -0.0455563702f, -0.040306855f,   0.000502983516f,
    0.0729262903f,   0.157200888f,   0.224728867f,    0.250535965f};

inline constexpr std::array<float, 31> lowpass = [] {
    std::array<float, 31> h{};
    for (int32_t k = 0; k < 16; ++k) h[k] = h[30 - k] = lowpass_half[k];
    return h;
}();

// Voicing discriminant coefficients per SNR class 1..5 (row 0 is class 1):
// weights of max/min ratio, low-band ratio, zero crossings, first
// autocorrelation, spectral tilt, inverse-filter a2, backward and forward
// prediction, an unused feature, then the constant.
inline constexpr std::array<std::array<float, 10>, 5> vdc = {{
    {0, 1714, -110, 334, -4096, -654, 3752, 3769, 0, 1181},
    {0, 874, -97, 300, -4096, -1021, 2451, 2527, 0, -500},
    {0, 510, -70, 250, -4096, -1270, 2194, 2491, 0, -1500},
    {0, 500, -10, 200, -4096, -1300, 2000, 2000, 0, -2000},
    {0, 500, 0, 0, -4096, -1300, 2000, 2000, 0, -2500},
}};

// Voiced excitation pulse.
inline constexpr std::array<float, 25> kexc = {8,    -16, 26,  -48,  86,   -162, 294, -502, 718,
                                               -728, 184, 672, -610, -672, 184,  728, 718,  502,
                                               294,  162, 86,  48,   26,   16,   8};

}  // namespace sona::lpc10
