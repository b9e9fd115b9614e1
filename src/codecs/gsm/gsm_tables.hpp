// Constant tables of the GSM 06.10 codec.
#pragma once

#include <array>
#include <cstdint>

namespace sona::gsm {

// Inverse mantissas, for the APCM quantiser.
inline constexpr std::array<int32_t, 8> gsm_NRFAC = {29128, 26215, 23832, 21846,
                                                     20165, 18725, 17476, 16384};
// Mantissas, for the APCM inverse quantiser.
inline constexpr std::array<int32_t, 8> gsm_FAC = {18431, 20479, 22527, 24575,
                                                   26623, 28671, 30719, 32767};
// Long-term predictor gains, by gain code bc.
inline constexpr std::array<int32_t, 4> gsm_QLB = {3277, 11469, 21299, 32767};

// LAR coding, per coefficient: LARc = clamp((A * LAR + B + 256) >> 9, MIC, MAC) - MIC,
// decoded with INVA = 1 / A.
inline constexpr std::array<int32_t, 8> lar_A = {20480, 20480, 20480, 20480,
                                                 13964, 15360, 8534,  9036};
inline constexpr std::array<int32_t, 8> lar_B = {0, 0, 2048, -2560, 94, -1792, -341, -1144};
inline constexpr std::array<int32_t, 8> lar_MIC = {-32, -32, -16, -16, -8, -8, -4, -4};
inline constexpr std::array<int32_t, 8> lar_MAC = {31, 31, 15, 15, 7, 7, 3, 3};
inline constexpr std::array<int32_t, 8> lar_INVA = {13107, 13107, 13107, 13107,
                                                    19223, 17476, 31454, 29708};

}  // namespace sona::gsm
