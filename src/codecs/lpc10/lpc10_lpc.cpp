// Energy and reflection coefficients of the newest frame: covariance LPC
// of order 10 over the analysis window, solved by Cholesky decomposition.
#include <cmath>

#include "codecs/lpc10/lpc10_encoder.hpp"
#include "codecs/lpc10/lpc10_sums.hpp"

namespace sona::lpc10 {
namespace {

constexpr int32_t kMaxWindow = 156;
using Matrix = std::array<std::array<float, kOrder + 1>, kOrder + 1>;  // 1-based

// rc(1..10) from the covariance matrix P and vector Q; the remaining
// coefficients are 0 from the first vanishing pivot on.
void solve(Matrix &v, const Matrix &p, const std::array<float, kOrder + 1> &q,
           std::array<float, kOrder> &rc) {
    rc.fill(0.0f);
    for (int32_t j = 1; j <= kOrder; ++j) {
        for (int32_t i = j; i <= kOrder; ++i) v[i][j] = p[i][j];
        for (int32_t k = 1; k < j; ++k) {
            const float t = v[j][k] * v[k][k];  // v[k][k] holds the reciprocal pivot
            for (int32_t i = j; i <= kOrder; ++i) v[i][j] -= v[i][k] * t;
        }
        if (std::fabs(v[j][j]) < 1e-10f) return;
        float y = q[j];
        for (int32_t k = 1; k < j; ++k) y -= rc[k - 1] * v[j][k];
        v[j][j] = 1.0f / v[j][j];
        rc[j - 1] = std::clamp(y * v[j][j], -0.999f, 0.999f);
    }
}

}  // namespace

void analyse_spectrum(EncoderState &st, Window energy) {
    const Window win = st.analysis_window[3];
    const int32_t n = win.end - win.start + 1;

    // The analysis runs on the pre-emphasised speech: the decoder's
    // de-emphasis undoes that tilt, so analysing the plain speech would
    // lift the low frequencies and the level of every decoded frame.
    std::array<float, kMaxWindow + 1> a{};  // a[1..n]
    float mean = 0.0f;
    for (int32_t i = 1; i <= n; ++i) mean += st.pre(win.start + i - 1);
    mean /= static_cast<float>(n);
    for (int32_t i = 1; i <= n; ++i) a[i] = st.pre(win.start + i - 1) - mean;

    float power = 0.0f;
    for (int32_t pos = energy.start; pos <= energy.end; ++pos) {
        const float x = a[pos - win.start + 1];
        power += x * x;
    }
    st.rms[3] = std::sqrt(power / static_cast<float>(energy.end - energy.start + 1));

    Matrix p{};
    std::array<float, kOrder + 1> q{};
    for (int32_t r = 1; r <= kOrder; ++r) p[r][1] = dot(&a[kOrder], &a[kOrder + 1 - r], n - kOrder);
    q[kOrder] = dot(&a[kOrder + 1], &a[1], n - kOrder);
    for (int32_t r = 2; r <= kOrder; ++r)
        for (int32_t c = 2; c <= r; ++c)
            p[r][c] = p[r - 1][c - 1] - a[n + 1 - r] * a[n + 1 - c] + a[11 - r] * a[11 - c];
    for (int32_t c = 1; c < kOrder; ++c) q[c] = p[c + 1][1] - a[10] * a[10 - c] + a[n] * a[n - c];

    Matrix v{};
    std::array<float, kOrder> rc{};
    solve(v, p, q, rc);
    // A set this close to instability is replaced by the frame before's.
    for (float k : rc)
        if (std::fabs(k) > 0.99f) {
            rc = st.rc[2];
            break;
        }
    st.rc[3] = rc;
}

}  // namespace sona::lpc10
