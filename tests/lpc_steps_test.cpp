// The autocorrelation the LPC 4800 and OpenLPC encoders share, against the
// sum of each lag taken one product at a time.
#include "codecs/common/lpc_steps.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace sona::lpc {
namespace {

template <size_t Lags, class T>
void expect_plain_sums(size_t n, std::mt19937 &rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<T> x(n + kAutocorrelationPad<Lags, T>, T(0));
    for (size_t i = 0; i < n; ++i) x[i] = i % 11 == 5 ? T(-0.0) : T(u(rng));
    const auto r = autocorrelation<Lags, T>(x, n);
    for (size_t t = 0; t < Lags; ++t) {
        T sum = 0;
        for (size_t i = 0; i + t < n; ++i) sum += x[i] * x[i + t];
        EXPECT_EQ(std::bit_cast<uint32_t>(r[t]), std::bit_cast<uint32_t>(static_cast<float>(sum)))
            << "lag " << t << " of " << Lags << ", " << n << " points";
    }
}

// The lag counts the two encoders use (and one pass with a partial
// vector), over fewer points than lags, a few, and whole frames.
TEST(LpcSteps, AutocorrelationSumsEveryLagInOrder) {
    std::mt19937 rng(8);
    for (size_t n : {1, 3, 10, 37, 48, 160, 320}) {
        expect_plain_sums<5, float>(n, rng);
        expect_plain_sums<11, float>(n, rng);
        expect_plain_sums<11, double>(n, rng);
        expect_plain_sums<34, double>(n, rng);
        expect_plain_sums<42, double>(n, rng);
    }
}

}  // namespace
}  // namespace sona::lpc
