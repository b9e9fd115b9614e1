/*
 * Stores per-frame hashes as text, one line per frame, and compares a new trace with the stored
 * one. expect_trace either writes the file or reads it back, depending on the environment.
 */
#include "support/pinned.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace sona::test::pinned {
namespace {

std::string path_of(const std::string &name) {
    return std::string(SONA_PINNED_DIR) + "/" + name + ".txt";
}

void write_trace(const std::string &path, const Trace &trace) {
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    for (size_t k = 0; k < trace.frames.size(); ++k)
        std::fprintf(f, "%zu %016" PRIx64 " %016" PRIx64 "\n", k, trace.frames[k],
                     trace.samples[k]);
    std::fclose(f);
}

// An unreadable file gives an empty trace, which then fails the frame count check for any trace
// with frames. The index on each line is parsed but not used: line order decides.
Trace read_trace(const std::string &path) {
    Trace t;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return t;
    size_t k;
    uint64_t frame, samples;
    while (std::fscanf(f, "%zu %" SCNx64 " %" SCNx64, &k, &frame, &samples) == 3) {
        t.frames.push_back(frame);
        t.samples.push_back(samples);
    }
    std::fclose(f);
    return t;
}

}  // namespace

void expect_trace(const std::string &name, const Trace &trace) {
    const std::string path = path_of(name);
    const char *write = std::getenv("SONA_WRITE_PINS");
    if (write && std::string(write) == "1") return write_trace(path, trace);

    const Trace pinned = read_trace(path);
    ASSERT_EQ(pinned.frames.size(), trace.frames.size()) << "frames pinned in " << path;
    // Each assertion returns on failure, so only the first differing frame is reported, its bytes
    // before its samples.
    for (size_t k = 0; k < trace.frames.size(); ++k) {
        ASSERT_EQ(trace.frames[k], pinned.frames[k]) << name << ": bytes of frame " << k;
        ASSERT_EQ(trace.samples[k], pinned.samples[k]) << name << ": samples of frame " << k;
    }
}

}  // namespace sona::test::pinned
