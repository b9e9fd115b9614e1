// The encoder's long-term predictor: lag and gain code of one subframe.
#pragma once

#include <cstdint>

namespace sona::gsm {

struct LtpParams {
    int32_t Nc;  // lag, 40..120
    int32_t bc;  // gain code, 0..3
};

// d: the subframe's 40 short-term residual samples (16-bit values);
// dp: the reconstructed residual at the subframe, with dp[-120..-1] read.
// reduced selects the single-product lag search.
LtpParams ltp_parameters(const int32_t *d, const int32_t *dp, bool reduced);

}  // namespace sona::gsm
