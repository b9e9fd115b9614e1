/*
 * Runs espeak-ng through a pipe, parses the WAV bytes it prints and returns the samples.
 * espeak_samples keeps the program's own rate; espeak_speech builds on it, converting to 8000
 * samples/s and then scaling to the wanted peak. Failures along the way come back as an empty
 * vector, so callers need to test for that.
 */
#include "support/speech.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sona.h"

namespace sona::test {
namespace {

constexpr const char *kPassage =
    "The North Wind and the Sun were disputing which was the stronger, when a traveler came "
    "along wrapped in a warm cloak. They agreed that the one who first succeeded in making the "
    "traveler take his cloak off should be considered stronger than the other.";

uint32_t le32(const uint8_t *p) {
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The mono 16-bit samples of a RIFF/WAVE byte stream and its rate; the data
// chunk may claim any length (espeak-ng writing to a pipe cannot know it).
std::vector<int16_t> wav_samples(const std::vector<uint8_t> &b, int32_t &rate) {
    std::vector<int16_t> x;
    // Chunks start after the 12-byte RIFF header.
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = le32(&b[at + 4]);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 16 <= b.size())
            rate = static_cast<int32_t>(le32(&b[at + 12]));
        if (std::memcmp(&b[at], "data", 4) == 0) {
            // Reads to the end of the bytes and ignores the chunk's stated size.
            for (size_t i = at + 8; i + 1 < b.size(); i += 2)
                x.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
            return x;
        }
        at += 8 + size;
    }
    return x;
}

}  // namespace

std::vector<int16_t> espeak_samples(const char *voice, int32_t &rate) {
    const std::string command =
        std::string("espeak-ng -v ") + voice + " -s 160 --stdout \"" + kPassage + "\" 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // A missing espeak-ng shows up here as a non-zero exit status, since popen itself only starts
    // the shell.
    if (pclose(pipe) != 0 || bytes.size() < 44) return {};
    rate = 0;
    std::vector<int16_t> in = wav_samples(bytes, rate);
    if (rate <= 0) return {};
    return in;
}

std::vector<int16_t> espeak_speech(int peak, const char *voice) {
    int32_t rate = 0;
    const std::vector<int16_t> in = espeak_samples(voice, rate);
    if (in.empty()) return {};

    SonaRate *conv = sonaNewRate(rate, 8000);
    if (!conv) return {};
    // The 16 extra samples leave room beyond the rounded-down length; the count the converter
    // reports trims the buffer afterwards.
    std::vector<int16_t> out(in.size() * 8000 / static_cast<size_t>(rate) + 16);
    int32_t in_count = static_cast<int32_t>(in.size());
    int32_t out_count = static_cast<int32_t>(out.size());
    sonaRateFlow(conv, in.data(), out.data(), &in_count, &out_count);
    sonaDeleteRate(conv);
    out.resize(static_cast<size_t>(out_count));

    // Starting at 1 avoids a division by zero on all-zero audio. With a top of 16000 and a peak of
    // 12000, a sample of -8000 becomes -6000.
    int top = 1;
    for (int16_t s : out) top = std::max(top, std::abs(int{s}));
    for (int16_t &s : out) s = static_cast<int16_t>(int64_t{s} * peak / top);
    return out;
}

}  // namespace sona::test
