// The encoder's short-term analysis: from the pre-emphasised frame to the
// LAR codes, and the lattice filter that leaves the short-term residual.
#pragma once

#include <array>
#include <cstdint>

namespace sona::gsm {

// L_ACF[0..8] of the 160 samples so (each |so| below 32768).
std::array<int32_t, 9> autocorrelation(const int32_t *so);

// Reflection coefficients r[1..8] (stored at [0..7]) by the Schur recursion;
// |r| can reach 32768.
std::array<int32_t, 8> reflection_coefficients(const std::array<int32_t, 9> &L_ACF);

// Log-area ratios of the reflection coefficients, coded to LARc.
std::array<int32_t, 8> code_lars(const std::array<int32_t, 8> &r);

// Filters n samples s in place with coefficients rp, carrying the memory u.
void short_term_analysis(int32_t u[8], const int32_t rp[8], int32_t *s, int n);

}  // namespace sona::gsm
