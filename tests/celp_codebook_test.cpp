/*
 * Checks the pitch search, the stochastic codebook search and both gain quantisers, mostly against
 * slow references written out in double precision. A reference builds a candidate, filters it in
 * full, reduces it to a correlation and an energy, and picks the winner with the tie rules the
 * real search must share. Indices can therefore be compared exactly, while gains are compared
 * after quantising or within a tolerance. Seeded noise and one fixed impulse response supply most
 * inputs, and other tests pin silence, range limits and table positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "codecs/celp/adaptive_codebook.hpp"
#include "codecs/celp/frame_format.hpp"
#include "codecs/celp/spectral.hpp"
#include "codecs/celp/stochastic_codebook.hpp"

namespace sona::celp {
namespace {

// Impulse response of a weighted synthesis filter of a typical spectrum.
std::vector<float> impulse_response(int l) {
    const Predictor pc = lsps_to_predictor(decode_lsps({2, 3, 5, 4, 6, 3, 4, 3, 4, 5}));
    Predictor pcw;
    for (int k = 0; k <= kOrder; ++k) pcw[k] = pc[k] * powers_08[k];
    std::vector<float> h(l, 0.0f);
    h[0] = 1.0f;
    FilterMemory<10> zero{};
    all_pole_filter<kOrder>(pcw.data(), zero, h);
    return h;
}

std::vector<float> noise(int n, float sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, sigma);
    std::vector<float> v(n);
    for (float &f : v) f = g(rng);
    return v;
}

// Filtering by h cut to the impulse-response length, as a plain convolution.
std::vector<double> filtered(const std::vector<double> &c, const std::vector<float> &h) {
    std::vector<double> y(c.size(), 0.0);
    for (size_t i = 0; i < c.size(); ++i)
        for (size_t j = 0; j <= i && j < kImpulseLength; ++j) y[i] += h[j] * c[i - j];
    return y;
}

// Correlation of a filtered candidate with the target, and the candidate's energy. cor / eng is
// the gain with the least squared error, and cor * cor / eng is how much that gain lowers the
// error.
struct Score {
    double cor, eng;
};

Score score(const std::vector<double> &y, const std::vector<float> &t, bool fast) {
    Score s{0, 0};
    for (size_t i = 0; i < y.size(); i += fast ? 2 : 1) {
        s.cor += y[i] * t[i];
        s.eng += y[i] * y[i];
    }
    // Fast mode sums every second sample, so doubling brings both sums back to full scale. The
    // gain cor / eng is the same with or without it.
    if (fast) s = {2 * s.cor, 2 * s.eng};
    return s;
}

// The candidate of whole delay m written out in full: the last m samples of
// the memory repeated (with the repetition period made even in fast mode).
std::vector<double> candidate(const std::vector<float> &acb, int m, int l, bool fast) {
    const int period = fast ? (m & ~1) : m;
    std::vector<double> c(l, 0.0);
    // Stepping back by the period finds the memory samples that land on position i. With m = 57 in
    // normal mode, i = 60 takes only k = 3. In fast mode the period is 56, so i = 56 takes both k
    // = 56 and k = 0, and the copies overlap by one sample.
    for (int i = 0; i < l; ++i)
        for (int k = i; k >= 0; k -= period)
            if (k < m) c[i] += acb[acb.size() - m + k];
    return c;
}

// The search written out directly: every candidate filtered in full.
int reference_pitch_search(const std::vector<float> &t, const std::vector<float> &h,
                           const std::vector<float> &acb, bool absolute, int prev, bool fast,
                           double &gain_out) {
    const int l = static_cast<int>(t.size());
    const int start = absolute ? 0 : delta_window_start(prev);
    const int end = absolute ? 255 : start + 31;
    std::vector<double> match(256, 0.0), gain(256, 0.0);
    for (int i = start; i <= end; ++i) {
        // Only whole delays are searched. A fractional entry keeps its match and gain at 0, so it
        // can be chosen only where nothing scores above 0.
        if (pdelay[i] != std::trunc(pdelay[i])) continue;
        const Score s =
            score(filtered(candidate(acb, static_cast<int>(pdelay[i]), l, fast), h), t, fast);
        gain[i] = s.eng > 0 ? s.cor / s.eng : s.cor;
        match[i] = s.cor * gain[i];
    }
    int best = start;
    for (int i = start; i <= end; ++i)
        if (match[i] > match[best]) best = i;
    // An entry of submult starts with a count, followed by the delay indices to try. Around each
    // one the best match within 8 entries is found, and it replaces the choice if it reaches 0.88
    // of the overall best: with a best of 100, a local 90 wins and an 85 does not. The comparison
    // stays with match[best], so the last entry that qualifies decides.
    int chosen = best;
    if (absolute)
        for (int k = 1; k <= submult[best][0]; ++k) {
            const int s = submult[best][k];
            int c = s;
            for (int j = std::max(s - 8, start); j <= std::min(s + 8, end); ++j)
                if (match[j] > match[c]) c = j;
            if (0.88 * match[best] <= match[c]) chosen = c;
        }
    gain_out = gain[chosen];
    return chosen;
}

TEST(CelpPitch, GainQuantiser) {
    int index;
    EXPECT_EQ(quantise_pitch_gain(0.0f, index), 0.0f);
    EXPECT_EQ(index, 6);
    EXPECT_EQ(quantise_pitch_gain(5.0f, index), 1.991f);
    EXPECT_EQ(index, 31);
    EXPECT_EQ(quantise_pitch_gain(-2.0f, index), -0.993f);
    EXPECT_EQ(index, 0);
    quantise_pitch_gain(0.79f, index);
    EXPECT_EQ(index, 16);  // 0.780 is nearer than 0.816
    EXPECT_EQ(pitch_gain_level(23), 1.020f);
}

// The 32-entry window starts 15 entries below the previous index, held between 0 and 224 so that
// it stays inside the 256 delays: 100 gives 85, and 240 gives 224, whose last entry is 255.
TEST(CelpPitch, DelayOffsetWindows) {
    const int cases[][2] = {{10, 0}, {5, 0}, {1, 0}, {100, 85}, {239, 224}, {240, 224}, {250, 224}};
    for (const auto &c : cases) EXPECT_EQ(delta_window_start(c[0]), c[1]) << c[0];
}

TEST(CelpPitch, SynthesisUsesTheWholeDelayAndRepeatsShortOnes) {
    const int l = 60, len = l + kAcbExtra;
    std::vector<float> mem(len);
    for (int i = 0; i < len; ++i) mem[i] = static_cast<float>(i + 1);
    const std::vector<float> old = mem;

    std::vector<float> ex(l, 1.0f);
    add_pitch_contribution(ex, mem, 30.0f, 0.5f);
    for (int i = 0; i < l; ++i) {
        // A delay of 30 is shorter than the subframe of 60, so the pattern repeats: i = 45 reads
        // the same old sample as i = 15. The memory must also move left by l and end with the new
        // excitation.
        const float want = 1.0f + 0.5f * old[len - 30 + i % 30];
        EXPECT_EQ(ex[i], want);
        EXPECT_EQ(mem[len - l + i], want);
    }
    for (int i = 0; i < len - l; ++i) EXPECT_EQ(mem[i], old[i + l]);

    std::vector<float> a = old, b = old, ea(l, 0.0f), eb(l, 0.0f);
    add_pitch_contribution(ea, a, 20.7f, 1.0f);
    add_pitch_contribution(eb, b, 20.0f, 1.0f);
    EXPECT_EQ(ea, eb);
}

TEST(CelpPitch, SearchMatchesTheDirectComputation) {
    const int l = 60;
    const std::vector<float> h = impulse_response(l);
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const std::vector<float> acb = noise(l + kAcbExtra, 1000.0f, seed);
        // A target that is partly the filtered candidate of delay 57.
        std::vector<float> t = noise(l, 300.0f, seed + 100);
        const std::vector<double> y = filtered(candidate(acb, 57, l, false), h);
        for (int i = 0; i < l; ++i) t[i] += 0.7f * static_cast<float>(y[i]);
        for (bool fast : {false, true}) {
            // Windows that start on whole and on fractional entries.
            for (auto [absolute, prev] : {std::pair{true, 0}, std::pair{false, 130},
                                          std::pair{false, 20}, std::pair{false, 33}}) {
                double gain;
                const int want = reference_pitch_search(t, h, acb, absolute, prev, fast, gain);
                const PitchChoice got = pitch_search(t, h, acb, absolute, prev, fast);
                EXPECT_EQ(got.delay_index, want) << seed << fast << absolute << prev;
                EXPECT_EQ(got.delay, pdelay[want]);
                int gi;
                quantise_pitch_gain(static_cast<float>(gain), gi);
                EXPECT_EQ(got.gain_index, gi);
                EXPECT_EQ(got.window_start, absolute ? 0 : delta_window_start(prev));
            }
        }
    }
}

TEST(CelpPitch, FindsTheDelayOfAPeriodicExcitation) {
    const int l = 60;
    std::vector<float> h(l, 0.0f);
    h[0] = 1.0f;
    std::vector<float> acb(l + kAcbExtra, 0.0f), t(l, 0.0f);
    for (int i = 0; i < l + kAcbExtra; i += 53) acb[acb.size() - 1 - i] = 1000.0f;
    // With h a unit impulse, filtering changes nothing. The target is one pulse of 800 at i = 52,
    // where delay 53 puts a memory pulse. A delay of 106 would meet a pulse at the same place, yet
    // 53 must be reported. The gain 0.8 then rounds to the level 0.816.
    for (int i = 0; i < l; ++i) t[i] = 0.8f * acb[acb.size() - 53 + i % 53];
    const PitchChoice c = pitch_search(t, h, acb, true, 1, false);
    EXPECT_EQ(c.delay, 53.0f);
    EXPECT_EQ(c.gain, 0.816f);
}

TEST(CelpPitch, SilentTargetChoosesTheWindowStart) {
    const int l = 60;
    const std::vector<float> h = impulse_response(l), t(l, 0.0f);
    const std::vector<float> acb = noise(l + kAcbExtra, 1000.0f, 4);
    for (auto [absolute, prev, start] :
         {std::tuple{true, 0, 0}, std::tuple{false, 100, 85}, std::tuple{false, 21, 6}}) {
        const PitchChoice c = pitch_search(t, h, acb, absolute, prev, false);
        EXPECT_EQ(c.delay_index, start);
        EXPECT_EQ(c.gain_index, kNoPitchGainIndex);
    }
    int index;
    EXPECT_EQ(quantise_pitch_gain(0.0f, index), kNoPitch.gain);
    EXPECT_EQ(index, kNoPitch.gain_index);
    EXPECT_EQ(kNoPitch.delay, 20.0f);
    EXPECT_EQ(kNoPitch.delay_index, 0);
}

// The codebook search written out directly.
int reference_codebook(const std::vector<float> &t, const std::vector<float> &h, int n, bool fast,
                       double &gain_out, double &error_out) {
    const int l = static_cast<int>(t.size());
    double best = -1, t_energy = 0;
    int code = 0;
    for (float v : t) t_energy += v * v;
    for (int c = 0; c < std::max(n, 1); ++c) {
        std::vector<double> cw(l);
        // Codewords overlap: each next code starts two samples earlier in one shared table, from
        // 510 for code 0 down to 0 for code 255.
        for (int i = 0; i < l; ++i) cw[i] = stochastic_codebook[510 - 2 * c + i];
        const std::vector<double> y = filtered(cw, h);
        Score s = score(y, t, fast);
        if (!(s.eng > 0)) s.eng = 1;
        const double match = s.cor * s.cor / s.eng;
        // best starts at -1, so code 0 is always taken and the outputs are set. Ties go to the
        // later code, the opposite of the pitch search, which is why silence gives n - 1.
        if (match >= best) {
            best = match;
            code = c;
            gain_out = s.cor / s.eng;
            // The squared error is expanded into target energy, correlation and candidate energy.
            // It covers all samples even when the fast search took the gain from half of them.
            const Score full = score(y, t, false);
            error_out = t_energy - 2 * gain_out * full.cor + gain_out * gain_out * full.eng;
        }
    }
    return code;
}

TEST(CelpCodebook, SearchMatchesTheDirectComputation) {
    for (int l : {60, 90, 120}) {
        const std::vector<float> h = impulse_response(l);
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const std::vector<float> t = noise(l, 500.0f, seed);
            for (int n : {256, 128, 32, 2}) {
                for (bool fast : {false, true}) {
                    double gain, error;
                    const int want = reference_codebook(t, h, n, fast, gain, error);
                    const CodebookChoice got = codebook_search(t, h, n, fast);
                    EXPECT_EQ(got.code, want) << l << " " << seed << " " << n << " " << fast;
                    EXPECT_NEAR(got.gain, gain, 1e-3 * std::fabs(gain) + 1e-3);
                }
            }
        }
    }
}

TEST(CelpCodebook, LargerSearchNeverGivesAWorseWeightedError) {
    const int l = 60;
    const std::vector<float> h = impulse_response(l);
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const std::vector<float> t = noise(l, 500.0f, seed);
        double previous = 1e300;
        for (int n : {1, 32, 128, 256}) {
            double gain, error;
            const CodebookChoice got = codebook_search(t, h, n, false);
            const int want = reference_codebook(t, h, n, false, gain, error);
            ASSERT_EQ(got.code, want);
            // The codes of a smaller search are a subset of those of a larger one, so the best
            // error can only stay or fall. The error comes from the reference, and the check above
            // ties it to the real search.
            EXPECT_LE(error, previous * (1 + 1e-9)) << seed << " " << n;
            previous = error;
        }
    }
}

TEST(CelpCodebook, SearchSizeLimitsTheCodes) {
    const int l = 60;
    const std::vector<float> h = impulse_response(l);
    for (unsigned seed = 1; seed <= 10; ++seed) {
        const std::vector<float> t = noise(l, 500.0f, seed);
        EXPECT_EQ(codebook_search(t, h, 0, false).code, 0);
        EXPECT_EQ(codebook_search(t, h, 1, true).code, 0);
        EXPECT_LT(codebook_search(t, h, 32, false).code, 32);
    }
    const std::vector<float> silent(l, 0.0f);
    for (int n : {256, 128, 32})
        for (bool fast : {false, true}) {
            const CodebookChoice c = codebook_search(silent, h, n, fast);
            EXPECT_EQ(c.code, n - 1);
            EXPECT_EQ(c.gain, 0.0f);
        }
}

TEST(CelpCodebook, GainQuantiser) {
    const std::pair<float, int> cases[] = {{0.0f, 15},    {0.5f, 16},    {2.0f, 16},
                                           {2.5f, 17},    {-2.0f, 14},   {5000.0f, 31},
                                           {-5000.0f, 0}, {-1100.0f, 0}, {1100.0f, 30}};
    for (auto [gain, want] : cases) {
        int index;
        EXPECT_EQ(quantise_codebook_gain(gain, index), gainlog5[want]) << gain;
        EXPECT_EQ(index, want) << gain;
    }
    // The bisection counts the decision levels below the gain.
    for (float g = -1500.0f; g <= 1500.0f; g += 0.25f) {
        int index;
        quantise_codebook_gain(g, index);
        EXPECT_EQ(index, std::count_if(midpoints.begin(), midpoints.end(),
                                       [g](float m) { return m < g; }));
    }
    float g = 7.0f;
    decode_codebook_gain(3, 4, g);
    EXPECT_EQ(g, 7.0f);
    decode_codebook_gain(3, 5, g);
    EXPECT_EQ(g, -520.0f);
}

TEST(CelpCodebook, GainScalingByThePitchResult) {
    const std::vector<float> save{1.0f, 0.0f};
    const std::pair<float, float> cases[] = {
        {0.01f, 0.2f}, {0.25f, 0.5f}, {1.0f, 1.4f}, {-0.25f, 0.5f}, {0.64f, 0.8f}};
    for (auto [r, f] : cases) {
        // save has unit energy, so the first target value is the correlation itself. The expected
        // factor is the square root of its size at 0.25 and 0.64, but 0.2 instead of 0.1 at 0.01,
        // and 1.4 instead of 1 at 1.0.
        const std::vector<float> t{r, 0.0f};
        EXPECT_NEAR(pitch_scaling(save, t, 1.0f), f, 1e-5f) << r;
    }
}

TEST(CelpCodebook, CodewordsStartWhereTheirCodeSays) {
    std::vector<float> e(120);
    for (auto [code, start] : {std::pair{0, 510}, std::pair{255, 0}, std::pair{5, 500}}) {
        codeword(code, 2.0f, e);
        for (int i = 0; i < 120; ++i) EXPECT_EQ(e[i], 2.0f * stochastic_codebook[start + i]);
    }
}

}  // namespace
}  // namespace sona::celp
