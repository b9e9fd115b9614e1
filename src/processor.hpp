// The choices the build makes by processor, all in one place.
#pragma once

// SONA_PER_PROCESSOR before a hot codec function builds it twice with GCC
// on x86-64 ELF systems, for AVX2 and for the baseline, with everything it
// calls inlined into it (so the vector kernels it calls are built for AVX2
// too); the loader picks the build the processor runs. Both do the same
// operations lane by lane (AVX2 brings no fused multiply-adds), so both give
// the same bits. ThreadSanitizer's runtime is not up yet when the loader runs
// the resolvers, so that build keeps the baseline alone, as does a build
// with -DSONA_BASELINE_ONLY (to test the baseline on an AVX2 processor).
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__) && !defined(SONA_BASELINE_ONLY)
#define SONA_PER_PROCESSOR __attribute__((flatten, target_clones("avx2", "default")))
#else
#define SONA_PER_PROCESSOR
#endif
