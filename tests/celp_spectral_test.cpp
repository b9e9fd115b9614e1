/*
 * Compares the CELP filters and vector sums with plain scalar versions, and checks the LPC
 * analysis, LSP quantiser and interpolation against a separate recursion, known level indices and
 * extreme input. The filter and sum results are compared bit for bit, so the order of additions in
 * the references is part of what is tested: regrouping terms there can change the last bit and
 * fail a test. The spectral tests follow the data from samples through window and predictor to LSP
 * levels and back. Random input comes from generators with fixed seeds, and each test builds its
 * own data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "codecs/celp/spectral.hpp"

namespace sona::celp {
namespace {

// The filters as first described: one sample at a time, the memory shifted
// after each, z[1] the newest.
template <int N>
std::vector<float> reference_filter(bool pole, const float *c, std::array<float, N + 1> &z,
                                    std::vector<float> x) {
    for (float &v : x) {
        float y;
        if (pole) {
            y = v;
            for (int k = N; k >= 1; --k) y -= c[k] * z[k];
        } else {
            // The sum starts from the oldest product instead of from 0.0f, because adding +0 to a
            // product of -0 gives +0 and would lose the sign. In the all-pole branch c[0] is not
            // read and counts as 1.
            y = c[N] * z[N];
            for (int k = N - 1; k >= 1; --k) y += c[k] * z[k];
            y += c[0] * v;
        }
        // Copying runs from the oldest slot down. Going upwards would spread z[1] through the
        // whole memory.
        for (int k = N; k >= 2; --k) z[k] = z[k - 1];
        // An all-pole filter remembers its outputs, an all-zero filter its inputs. This has to
        // happen before v is overwritten with y.
        z[1] = pole ? y : v;
        v = y;
    }
    return x;
}

// Bit patterns, so that the sign of a zero counts too.
std::vector<uint32_t> bits(const std::vector<float> &v) {
    std::vector<uint32_t> b(v.size());
    std::transform(v.begin(), v.end(), b.begin(),
                   [](float f) { return std::bit_cast<uint32_t>(f); });
    return b;
}

TEST(CelpFilters, MatchTheSampleBySampleFilters) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Random coefficients, positive ones, and ones with zeros of both signs.
    float coefficients[3][11];
    for (float &v : coefficients[0]) v = 0.3f * u(rng);
    for (int k = 0; k <= 10; ++k) coefficients[1][k] = 0.05f * static_cast<float>(k + 1);
    for (int k = 0; k <= 10; ++k)
        coefficients[2][k] = k % 3 == 0 ? -0.0f : k % 3 == 1 ? 0.0f : 0.2f;
    for (const float *c : coefficients) {
        for (bool pole : {false, true}) {
            std::array<float, 11> z{};
            FilterMemory<10> mem{};
            // Memory carries across blocks. From silence, signed zeros in and out
            // follow the arithmetic of the sample-by-sample filter exactly.
            for (int block : {64, 60, 7, 90, 61}) {
                // The block of 7 is shorter than the filter order of 10, so old memory and new
                // samples must mix in the memory it leaves behind.
                std::vector<float> in(block);
                for (size_t i = 0; i < in.size(); ++i)
                    in[i] = block == 64 ? (i % 3 ? 0.0f : -0.0f) : 1000.0f * u(rng);
                const std::vector<float> want = reference_filter<10>(pole, c, z, in);
                if (pole)
                    all_pole_filter<kOrder>(c, mem, in);
                else
                    all_zero_filter<kOrder>(c, mem, in);
                EXPECT_EQ(bits(in), bits(want));
                // The memory of the tested filters has no unused first slot: mem[0] corresponds to
                // z[1], the newest value.
                EXPECT_EQ(bits({mem.begin(), mem.end()}), bits({z.begin() + 1, z.end()}));
            }
        }
    }
}

// The vector sums against their lanes written out one term at a time: term
// i goes to lane i % 8 while whole groups of four remain; lanes j and j + 4
// are added, then the four in pairs, then the terms left over. The codebook
// searches' correlation and energy start each lane at its first term.
TEST(CelpFilters, SumsMatchTheirScalarReferences) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> a(140), b(140);
    // Zeros of both signs are sprinkled in, so that some products are -0 and a lane started the
    // wrong way shows up in the bits.
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = i % 9 == 2 ? -0.0f : u(rng);
        b[i] = i % 6 == 4 ? 0.0f : u(rng);
    }
    const auto lanes_sum = [](const float *lane, float tail) {
        const float s[4] = {lane[0] + lane[4], lane[1] + lane[5], lane[2] + lane[6],
                            lane[3] + lane[7]};
        return ((s[0] + s[1]) + (s[2] + s[3])) + tail;
    };
    for (int n = 0; n <= 140; ++n) {
        float dot_lane[8] = {}, cor_lane[8] = {}, eng_lane[8] = {};
        float dot_tail = 0.0f, cor_tail = 0.0f, eng_tail = 0.0f;
        for (int i = 0; i < n; ++i) {
            const float p = a[i] * b[i], q = a[i] * a[i];
            // With n = 15, n / 4 * 4 is 12: terms 0 to 7 fill the eight lanes, 8 to 11 go to lanes
            // 0 to 3, and 12 to 14 go to the tail.
            if (i >= n / 4 * 4) {
                dot_tail += p;
                cor_tail += p;
                eng_tail += q;
            } else if (n >= 8 && i < 8) {
                dot_lane[i] += p;
                // Assigning keeps a first term of -0, which adding to a lane of +0 would turn into
                // +0. Below eight terms the lanes do start from zero, as those of dot do at every
                // length.
                cor_lane[i] = p;
                eng_lane[i] = q;
            } else {
                dot_lane[i % 8] += p;
                cor_lane[i % 8] += p;
                eng_lane[i % 8] += q;
            }
        }
        EXPECT_EQ(std::bit_cast<uint32_t>(dot(a.data(), b.data(), n)),
                  std::bit_cast<uint32_t>(lanes_sum(dot_lane, dot_tail)))
            << n;
        const CorrelationEnergy ce = correlation_energy(a.data(), b.data(), n);
        EXPECT_EQ(std::bit_cast<uint32_t>(ce.cor),
                  std::bit_cast<uint32_t>(lanes_sum(cor_lane, cor_tail)))
            << n;
        EXPECT_EQ(std::bit_cast<uint32_t>(ce.eng),
                  std::bit_cast<uint32_t>(lanes_sum(eng_lane, eng_tail)))
            << n;

        std::vector<float> y = b, want = b;
        add_scaled(y.data(), a.data(), 0.7f, n);
        for (int i = 0; i < n; ++i) want[i] += 0.7f * a[i];
        EXPECT_EQ(bits(y), bits(want)) << n;
        if (n % 8 == 0) {
            y = b;
            add_scaled2(y.data(), a.data(), -0.3f, b.data(), 1.5f, n);
            // The parentheses fix the rounding order: the scaled a is added first, then the scaled
            // b.
            for (int i = 0; i < n; ++i) want[i] = (b[i] + -0.3f * a[i]) + 1.5f * b[i];
            EXPECT_EQ(bits(y), bits(want)) << n;
        }
    }
}

TEST(CelpFilters, FindsEveryNonFiniteValue) {
    for (float bad :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()}) {
        for (int at = 0; at < 13; ++at) {
            // 1e38 is finite, but four of them added exceed the largest float, so a test that
            // summed the values would report infinity here. Thirteen values also leave a remainder
            // after groups of four or eight.
            std::vector<float> v(13, 1e38f);
            EXPECT_TRUE(all_finite(v));
            v[at] = bad;
            EXPECT_FALSE(all_finite(v)) << at;
        }
    }
}

TEST(CelpSpectral, HammingWindow) {
    std::array<float, 240> win;
    hamming_window(win);
    EXPECT_NEAR(win[0], 0.08f, 1e-6f);
    EXPECT_NEAR(win[239], 0.08f, 1e-6f);
    // With 240 points the peak falls between samples 119 and 120, so both are equal and just under
    // 1.
    EXPECT_GT(win[119], 0.999f);
    EXPECT_EQ(win[119], win[120]);
}

TEST(CelpSpectral, SilenceGivesTheFlatPredictor) {
    std::vector<float> zero(240, 0.0f), win(240);
    hamming_window(win);
    // Silence has no energy to divide by in the recursion, and the result must be exactly 1
    // followed by zeros.
    const Predictor pc = lpc_analysis(zero, win, kBandwidthExpansion);
    EXPECT_EQ(pc[0], 1.0f);
    for (int k = 1; k <= kOrder; ++k) EXPECT_EQ(pc[k], 0.0f);
}

TEST(CelpSpectral, AnalysisMatchesADoublePrecisionLevinsonRecursion) {
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 1000.0f);
    for (int n : {240, 360, 480}) {
        // A resonance: y = x + 1.2 y[-1] - 0.8 y[-2].
        std::vector<float> s(n), win(n);
        float y1 = 0, y2 = 0;
        for (float &v : s) {
            // The recursion is stable: its poles have a radius of sqrt(0.8), about 0.894, so the
            // signal stays bounded.
            v = g(rng) + 1.2f * y1 - 0.8f * y2;
            y2 = y1;
            y1 = v;
        }
        hamming_window(win);
        const Predictor pc = lpc_analysis(s, win, kBandwidthExpansion);

        double c[11] = {}, a[11] = {1}, err;
        for (int k = 0; k <= 10; ++k)
            for (int i = 0; i + k < n; ++i) c[k] += double(win[i] * s[i]) * (win[i + k] * s[i + k]);
        err = c[0];
        for (int m = 1; m <= 10; ++m) {
            double num = c[m], prev[11];
            for (int j = 1; j < m; ++j) num += a[j] * c[m - j];
            const double k = -num / err;
            // Each new a[j] needs the old a[m - j], so updating in place without a copy would mix
            // new values into the second half.
            std::copy(a, a + 11, prev);
            for (int j = 1; j < m; ++j) a[j] = prev[j] + k * prev[m - j];
            a[m] = k;
            // As num is -k * err, this shrinks the prediction error to err * (1 - k * k).
            err += num * k;
        }
        EXPECT_EQ(pc[0], 1.0f);
        // The recursion above has no bandwidth expansion, so its coefficient k is scaled here by
        // the factor to the power k before comparing.
        for (int k = 1; k <= kOrder; ++k)
            EXPECT_NEAR(pc[k], a[k] * std::pow(double(kBandwidthExpansion), k), 1e-4)
                << n << " " << k;
        // The coefficients are those of the error filter, so the signs are opposite to the
        // resonance: 1.2 and -0.8 come back as about -1.2 and 0.8. The wide tolerance allows for
        // the random input, the window and the expansion.
        EXPECT_NEAR(pc[1], -1.2f, 0.15f);
        EXPECT_NEAR(pc[2], 0.8f, 0.15f);
    }
}

TEST(CelpSpectral, DegenerateInputsGiveFinitePredictors) {
    std::vector<float> win(240);
    hamming_window(win);
    std::vector<std::vector<float>> inputs;
    // The constant, the alternating signal and the square wave with a period of 8 samples are
    // almost perfectly predictable, which drives the error that the recursion divides by towards
    // zero. The impulse leaves correlation at lag 0 only.
    inputs.emplace_back(240, 32767.0f);
    std::vector<float> alt(240), impulse(240, 0.0f), square(240);
    for (int i = 0; i < 240; ++i) {
        alt[i] = i % 2 ? 32767.0f : -32768.0f;
        square[i] = (i / 4) % 2 ? 32767.0f : -32768.0f;
    }
    impulse[100] = -32768.0f;
    inputs.push_back(alt);
    inputs.push_back(impulse);
    inputs.push_back(square);
    for (const auto &in : inputs) {
        const Predictor pc = lpc_analysis(in, win, kBandwidthExpansion);
        for (float c : pc) EXPECT_TRUE(std::isfinite(c));
    }
}

TEST(CelpSpectral, FlatPredictorQuantisesToTheEvenlySpacedLevels) {
    Predictor flat{};
    flat[0] = 1.0f;
    Lsps freq;
    std::array<int, kOrder> index;
    quantise_lsps(flat, freq, index);
    EXPECT_EQ(index, (std::array<int, kOrder>{5, 13, 10, 10, 11, 5, 5, 5, 5, 5}));
    // The LSPs of a flat predictor lie 4000 / 11 Hz apart: 363.6 Hz is coded as 340, 727.3 as 740,
    // 1090.9 as 1050.
    const int hz[kOrder] = {340, 740, 1050, 1470, 1850, 2200, 2480, 2950, 3310, 3590};
    for (int i = 0; i < kOrder; ++i) {
        EXPECT_EQ(lsp_hz[i][index[i]], hz[i]);
        EXPECT_EQ(freq[i], lsp_frequency(i, index[i]));
    }
}

TEST(CelpSpectral, LspQuantisationRoundTripsThroughThePredictor) {
    const std::array<int, kOrder> sets[] = {{5, 13, 10, 10, 11, 5, 5, 5, 5, 5},
                                            {2, 3, 5, 4, 6, 3, 4, 3, 4, 5},
                                            {7, 15, 15, 15, 15, 7, 7, 7, 7, 7},
                                            {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (const auto &want : sets) {
        Lsps freq;
        std::array<int, kOrder> index;
        // Indices become frequencies, then a predictor, and the search must find the same indices
        // again. The first set is the result for the flat predictor above, the last is the lowest
        // level of each row.
        quantise_lsps(lsps_to_predictor(decode_lsps(want)), freq, index);
        EXPECT_EQ(index, want);
    }
}

TEST(CelpSpectral, LspSearchStaysInsideEveryRow) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Predictor> cases;
    for (int n = 0; n < 200; ++n) {
        Predictor pc;
        pc[0] = 1.0f;
        // Coefficients up to 2 already give predictors that need not have ten proper LSPs. At 1e30
        // the product of two coefficients overflows to infinity.
        const float scale = n < 100 ? 2.0f : 1e30f;
        for (int k = 1; k <= kOrder; ++k) pc[k] = scale * u(rng);
        cases.push_back(pc);
    }
    Predictor hostile{1.0f, inf, -inf, std::nanf(""), 0, 0, 0, 0, 0, 0, inf};
    cases.push_back(hostile);
    for (const Predictor &pc : cases) {
        Lsps freq;
        std::array<int, kOrder> index;
        quantise_lsps(pc, freq, index);
        for (int i = 0; i < kOrder; ++i) {
            // These two stop the test on failure, because the index is used to look up a level
            // just below.
            ASSERT_GE(index[i], 0);
            ASSERT_LT(index[i], lsp_level_count(i));
            EXPECT_EQ(freq[i], lsp_frequency(i, index[i]));
            if (i > 0) {
                // Neighbours may share a frequency but must not cross.
                EXPECT_GE(freq[i], freq[i - 1]);
            }
        }
    }
}

TEST(CelpSpectral, EvenlySpacedLspsGiveANearlyFlatPredictor) {
    Lsps freq;
    // Frequencies are fractions of the sampling rate, so 11 / 22 is half of it and the ten values
    // split that band into eleven equal parts.
    for (int i = 0; i < kOrder; ++i) freq[i] = (i + 1) / 22.0f;
    const Predictor pc = lsps_to_predictor(freq);
    EXPECT_EQ(pc[0], 1.0f);
    for (int k = 1; k <= kOrder; ++k) EXPECT_NEAR(pc[k], 0.0f, 1e-5f);
}

TEST(CelpSpectral, InterpolationWeighsOldAndNewLsps) {
    Lsps fresh;
    fresh.fill(0.1f);
    const float weights[4] = {0.875f, 0.625f, 0.375f, 0.125f};
    for (int s = 0; s < 4; ++s) {
        const Lsps got = interpolate_lsps(lsp_initial, fresh, s);
        // Exact comparison works because the weights and 1 minus each weight are exact in binary.
        // The old set counts most at step 0: an old value v gives 0.875 v + 0.0125.
        for (int j = 0; j < kOrder; ++j)
            EXPECT_EQ(got[j], weights[s] * lsp_initial[j] + (1.0f - weights[s]) * 0.1f);
    }
}

}  // namespace
}  // namespace sona::celp
