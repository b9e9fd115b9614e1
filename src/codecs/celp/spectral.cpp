/*
 * Derives a short-term predictor from speech, reduces it to ten quantised LSPs and builds
 * predictors from LSPs again. The result of lpc_analysis suits quantise_lsps, whose level numbers
 * decode_lsps turns back into the same frequencies, since both use lsp_frequency. Interpolated or
 * not, LSPs become filter coefficients in lsps_to_predictor. Only highpass carries state between
 * calls, in memories the caller owns.
 */
#include "codecs/celp/spectral.hpp"

#include <cmath>
#include <numbers>

#include "processor.hpp"

namespace sona::celp {

void hamming_window(std::span<float> win) {
    const int n = static_cast<int>(win.size());
    // Dividing by n - 1 makes the window symmetric: its first and last points are both 0.54 - 0.46
    // = 0.08.
    const double step = 2.0 * std::numbers::pi / (n - 1);
    for (int i = 0; i < n; ++i) win[i] = static_cast<float>(0.54 - 0.46 * std::cos(i * step));
}

SONA_PER_PROCESSOR void highpass(std::span<float> x, FilterMemory<2> &zero_mem,
                                 FilterMemory<2> &pole_mem) {
    // These zeros' coefficients sum to 0, so a constant offset in the input dies away.
    static constexpr float ahpf[3] = {0.946f, -1.892f, 0.946f};
    static constexpr float bhpf[3] = {1.0f, -1.889033f, 0.8948743f};
    all_zero_filter<2>(ahpf, zero_mem, x);
    all_pole_filter<2>(bhpf, pole_mem, x);
}

SONA_PER_PROCESSOR Predictor lpc_analysis(std::span<const float> speech, std::span<const float> win,
                                          float omega) {
    const int n = static_cast<int>(speech.size());
    // Holds at most kMaxFrame samples, so speech must not be longer, and win must be at least as
    // long as speech.
    std::array<float, kMaxFrame> s;
    for (int i = 0; i < n; ++i) s[i] = win[i] * speech[i];

    std::array<float, kOrder + 1> c;
    for (int k = 0; k <= kOrder; ++k) c[k] = dot(s.data(), s.data() + k, n - k);

    Predictor pc{};
    pc[0] = 1.0f;
    if (!(c[0] > 0.0f)) return pc;

    // Levinson-Durbin. A non-positive prediction error (possible only through
    // rounding) ends the recursion; the remaining coefficients stay 0.
    std::array<float, kOrder + 1> a{};
    float err = c[0];
    for (int m = 1; m <= kOrder && err > 0.0f; ++m) {
        float num = c[m];
        for (int j = 1; j < m; ++j) num += a[j] * c[m - j];
        // With c[0] = 1 and c[1] = 0.5, the first step gives k = -0.5, a[1] = -0.5 and an error of
        // 1 - 0.25 = 0.75. Each step needs the coefficients of the previous order unchanged, hence
        // the copy.
        const float k = -num / err;
        std::array<float, kOrder + 1> prev = a;
        for (int j = 1; j < m; ++j) a[j] = prev[j] + k * prev[m - j];
        a[m] = k;
        err += num * k;
    }

    // Scaling a[j] by omega to the power j draws the poles of 1/A(z) towards the origin, which
    // widens sharp resonances.
    float factor = 1.0f;
    for (int j = 1; j <= kOrder; ++j) {
        factor *= omega;
        pc[j] = a[j] * factor;
    }
    return pc;
}

namespace {

// Sum or difference polynomial of the LSP search, evaluated at x = cos(w).
struct LspPolynomial {
    // Clenshaw's recurrence for cos 5w + c[0] cos 4w + c[1] cos 3w + c[2] cos 2w + c[3] cos w +
    // c[4]/2, which needs no cosine calls because X is 2 cos w.
    float c[5];
    float operator()(float x) const {
        const float X = 2.0f * x;
        const float t1 = X * (X + c[0]) + c[1] - 1.0f;
        const float t2 = c[2] - (X + c[0]) + X * t1;
        return x * (c[3] - t1 + X * t2) + c[4] / 2.0f - t2;
    }
};

constexpr float kBeyond = 9.0e9f;  // larger than any polynomial value

}  // namespace

void quantise_lsps(const Predictor &a, Lsps &freq, std::array<int, kOrder> &index) {
    // Sum and difference sequences with their trivial roots at z = -1 and z = 1 removed.
    LspPolynomial p, q;
    p.c[0] = a[1] + a[10] - 1.0f;
    q.c[0] = a[1] - a[10] + 1.0f;
    for (int k = 1; k < 5; ++k) {
        p.c[k] = a[k + 1] + a[10 - k] - p.c[k - 1];
        q.c[k] = a[k + 1] - a[10 - k] + q.c[k - 1];
    }

    float carried[2] = {kBeyond, kBeyond};  // P for odd-numbered LSPs, Q for even-numbered
    for (int i = 0; i < kOrder; ++i) {
        const LspPolynomial &poly = (i % 2 == 0) ? p : q;
        const int last = lsp_level_count(i) - 1;
        int start = 0;
        // Skipping levels below the previous LSP's chosen frequency keeps the LSPs in ascending
        // order, unless the levels run out at last.
        if (i > 0)
            while (start < last && lsp_hz[i][start] < lsp_hz[i - 1][index[i - 1]]) ++start;

        // The carried value stands for the sign the polynomial has after its previous root. If the
        // first level tried already lies past the next root, the product is negative at once and
        // that level is chosen.
        float prev = carried[i % 2];
        float v = prev;
        int j = start;
        for (;; ++j) {
            v = poly(lsp_search_grid[i][j]);
            if (v * prev < 0.0f || j == last) break;
            prev = v;
        }
        // The level nearer to the sign change in value, never below the start level.
        const int chosen = (std::fabs(prev) > std::fabs(v) || j == start) ? j : j - 1;
        // With prev = 0.1 and v = -0.3 the root is taken as nearer to level j - 1; with 0.3 and
        // -0.1, level j wins.
        index[i] = chosen;
        freq[i] = lsp_frequency(i, chosen);
        // The sign flips here because the next root of this polynomial is crossed in the other
        // direction.
        carried[i % 2] = prev < 0.0f ? kBeyond : -kBeyond;
    }
}

SONA_PER_PROCESSOR Predictor lsps_to_predictor(const Lsps &freq) {
    float p[5], q[5];
    for (int i = 0; i < 5; ++i) {
        p[i] = static_cast<float>(-2.0 * std::cos(2.0 * std::numbers::pi * freq[2 * i]));
        q[i] = static_cast<float>(-2.0 * std::cos(2.0 * std::numbers::pi * freq[2 * i + 1]));
    }
    // Impulse response of P(z) = (1 + z^-1) prod(1 + p z^-1 + z^-2) and
    // Q(z) = (1 - z^-1) prod(1 + q z^-1 + z^-2); A(z) = (P(z) + Q(z)) / 2.
    float pin[6][2] = {}, qin[6][2] = {};  // two previous inputs of each section
    Predictor pc{};
    pc[0] = 1.0f;
    // Stopping at kOrder loses nothing: the coefficients of z^-11 are +1 in P and -1 in Q and
    // cancel in the sum.
    for (int t = 0; t <= kOrder; ++t) {
        const float impulse = t == 0 ? 1.0f : 0.0f;
        float up = impulse + pin[0][0];
        float uq = impulse - qin[0][0];
        pin[0][0] = impulse;
        qin[0][0] = impulse;
        for (int s = 0; s < 5; ++s) {
            const float yp = up + p[s] * pin[s + 1][0] + pin[s + 1][1];
            const float yq = uq + q[s] * qin[s + 1][0] + qin[s + 1][1];
            pin[s + 1][1] = pin[s + 1][0];
            pin[s + 1][0] = up;
            qin[s + 1][1] = qin[s + 1][0];
            qin[s + 1][0] = uq;
            up = yp;
            uq = yq;
        }
        if (t > 0) pc[t] = 0.5f * (up + uq);
    }
    return pc;
}

Lsps decode_lsps(const std::array<int, kOrder> &index) {
    Lsps freq;
    for (int i = 0; i < kOrder; ++i) freq[i] = lsp_frequency(i, index[i]);
    return freq;
}

Lsps interpolate_lsps(const Lsps &old_lsps, const Lsps &new_lsps, int s) {
    Lsps out;
    // Weights s = 0..3 apply to the previous frame and the four after them to the current one.
    for (int j = 0; j < kOrder; ++j)
        out[j] = lsp_weights[s] * old_lsps[j] + lsp_weights[s + 4] * new_lsps[j];
    return out;
}

}  // namespace sona::celp
