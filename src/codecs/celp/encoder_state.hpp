// The CELP encoder's state record.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/celp/filters.hpp"
#include "codecs/celp/tables.hpp"

// Fields marked "persists" carry information from one frame to the next; the
// others are working buffers of one subframe.
struct CelpEncoderState {
    using Memory = sona::celp::FilterMemory<sona::celp::kOrder>;
    static constexpr int kSub = sona::celp::kMaxSubframe;

    int32_t acb_length;        // subframe length + 149
    int32_t frame_length;      // samples per frame
    int32_t search_size;       // option 2: stochastic codewords searched, 0..256 (persists)
    int32_t fast_search;       // option 1: 1 = score on even-indexed samples (persists)
    int32_t prev_delay_index;  // delay index chosen in the previous subframe (persists)
    int32_t first_subframe;    // 1 until the first subframe after initialisation is coded
    sona::celp::Lsps lsp_old;  // quantised LSPs of the previous frame (persists)
    sona::celp::FilterMemory<2> hpf_zero_mem, hpf_pole_mem;  // input high-pass (persists)
    std::array<float, sona::celp::kMaxFrame> window;         // LPC analysis window
    std::array<float, sona::celp::kMaxFrame> prev_speech;    // last high-passed input (persists)

    // Adaptive codebook and filter memories: the true copies persist; the
    // working copies equal them between subframes and take the trial runs.
    std::array<float, sona::celp::kMaxAcb> acb, acb_scratch;
    Memory syn_mem, syn_mem_scratch;  // synthesis filter 1/A(z)
    Memory err_mem, err_mem_scratch;  // error filter A(z)
    Memory wgt_mem, wgt_mem_scratch;  // weighting filter 1/A(z/gamma)

    std::array<float, sona::celp::kImpulseLength> h;  // impulse response of 1/A(z/gamma), cut
    std::array<float, kSub> target;                   // target, weighted error, excitation
    std::array<float, kSub> target_save;              // the pitch-search target
};
