/*
 * Checks the constant tables of the CELP coder against the formulas and the other tables they
 * depend on. The search grid follows from the LSP frequencies, the submultiples from the delays
 * and the midpoints from the gain levels, so a change to one of these sources has to be carried
 * into its dependent table. Most comparisons are exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "codecs/celp/spectral.hpp"
#include "codecs/celp/tables.hpp"

namespace sona::celp {
namespace {

TEST(CelpTables, SearchGridFollowsItsFormula) {
    for (int i = 0; i < kOrder; ++i) {
        for (int k = 0; k < 17; ++k) {
            if (k < lsp_level_count(i)) {
                const double f = lsp_hz[i][k] / 8000.0;
                // The constant must stay 3.141526, as the table was computed with it. That is why
                // 2000 Hz below gives 0.0000333 and not zero.
                EXPECT_EQ(lsp_search_grid[i][k], static_cast<float>(std::cos(2.0 * 3.141526 * f)))
                    << "LSP " << i << " level " << k;
            } else {
                // Unused places hold -2, below the range of a cosine, so they cannot pass for a
                // level.
                EXPECT_EQ(lsp_search_grid[i][k], -2.0f);
            }
        }
    }
    EXPECT_NEAR(lsp_search_grid[0][0], 0.996917f, 1e-6f);
    EXPECT_NEAR(lsp_search_grid[0][1], 0.9911f, 1e-6f);
    EXPECT_NEAR(lsp_search_grid[0][2], 0.984427f, 1e-6f);
    EXPECT_NEAR(lsp_search_grid[5][4], 0.0000333f, 1e-7f);  // 2000 Hz
}

TEST(CelpTables, QuantisedLspsAreOneFormulaOnBothSides) {
    std::array<int, kOrder> index;
    for (int k = 0; k < 8; ++k) {
        index.fill(k);
        const Lsps freq = decode_lsps(index);
        for (int i = 0; i < kOrder; ++i)
            EXPECT_EQ(freq[i], static_cast<float>(lsp_hz[i][k]) * static_cast<float>(1.0 / 8000.0));
    }
}

TEST(CelpTables, DelaysAscendWithWholeNumbersWhereExpected) {
    EXPECT_EQ(pdelay[0], 20.0f);
    EXPECT_EQ(pdelay[1], 20.33334f);
    EXPECT_EQ(pdelay[2], 20.66667f);
    EXPECT_EQ(pdelay[18], 26.0f);
    EXPECT_EQ(pdelay[19], 26.25f);
    EXPECT_EQ(pdelay[49], 33.75f);
    EXPECT_EQ(pdelay[50], 34.0f);
    EXPECT_EQ(pdelay[187], 79.66667f);
    EXPECT_EQ(pdelay[188], 80.0f);
    EXPECT_EQ(pdelay[255], 147.0f);
    int whole = 0;
    for (int i = 0; i < kDelayLevels; ++i) {
        if (i > 0) {
            EXPECT_LT(pdelay[i - 1], pdelay[i]);
        }
        if (pdelay[i] == std::trunc(pdelay[i])) ++whole;
    }
    // Ascending delays from 20 to 147 can hold at most 128 whole numbers, so none is missing. The
    // 68 from 80 upwards then fill indices 188 to 255 completely.
    EXPECT_EQ(whole, 128);  // 20..147
}

TEST(CelpTables, SubmultiplesAreTheNearestDelays) {
    EXPECT_EQ(submult[67][0], 0);
    EXPECT_EQ(submult[68][0], 1);
    EXPECT_EQ(submult[128][0], 2);
    EXPECT_EQ(submult[188][0], 3);
    EXPECT_EQ(submult[188][1], 68);  // 40
    EXPECT_EQ(submult[188][2], 21);  // 26 2/3
    EXPECT_EQ(submult[188][3], 0);   // 20
    for (int d = 0; d < kDelayLevels; ++d) {
        // Entry 0 counts the submultiples, and entry t is the index of the delay nearest to
        // pdelay[d] / (t + 1). Row 68 is delay 40, the first whose half reaches the shortest
        // delay, 20.
        const int n = submult[d][0];
        for (int t = 1; t <= 3; ++t) {
            if (t > n) {
                EXPECT_EQ(submult[d][t], -1);
                continue;
            }
            const double q = pdelay[d] / (t + 1.0);
            const int s = submult[d][t];
            double best = 1e9;
            for (float v : pdelay) best = std::min(best, std::fabs(v - q));
            // Listed entries win where two delays are equally near.
            EXPECT_NEAR(std::fabs(pdelay[s] - q), best, 1e-4) << "row " << d << " entry " << t;
        }
    }
}

TEST(CelpTables, CodebookIsSparseTernary) {
    int plus = 0, minus = 0;
    for (size_t i = 0; i < stochastic_codebook.size(); ++i) {
        if (stochastic_codebook[i] == 1.0f)
            ++plus;
        else if (stochastic_codebook[i] == -1.0f)
            ++minus;
        else
            EXPECT_EQ(stochastic_codebook[i], 0.0f);
        if (i >= 568) {
            EXPECT_EQ(stochastic_codebook[i], 0.0f);
        }
    }
    EXPECT_EQ(plus, 66);
    EXPECT_EQ(minus, 68);
    EXPECT_EQ(stochastic_codebook[510], -1.0f);
    EXPECT_EQ(stochastic_codebook[2], 1.0f);
}

TEST(CelpTables, MidpointsLieHalfwayBetweenGainLevels) {
    // Thirty-two levels have 31 midpoints between them.
    for (int i = 0; i < 31; ++i) EXPECT_EQ(midpoints[i], (gainlog5[i] + gainlog5[i + 1]) / 2);
}

}  // namespace
}  // namespace sona::celp
