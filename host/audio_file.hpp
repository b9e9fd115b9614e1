// Audio files through libsndfile, block by block: read mixed down to mono
// and resampled to the rate a codec codes at (the library's 8000 samples/s,
// or a wideband codec's), written from samples at any rate at any rate in
// any format libsndfile writes. "-" is standard input or output.
//
// Every input is read through libsndfile's scaling to -1..1, whatever its
// sample format (8 to 32-bit integers, float, double, mu-law, A-law), and
// then scaled to the full 16-bit range: samples beyond full scale (floating
// point sources may hold them) are clipped and counted.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec_catalog.hpp"
#include "resampler.hpp"

namespace sona::host {

class OutputFile;

inline constexpr int32_t kMinRate = 1000;
inline constexpr int32_t kMaxRate = 384000;

struct SndfileCloser {
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

class AudioReader {
public:
    // Opens `path` ("-": standard input). With `raw_rate` the input is
    // headerless 16-bit little-endian mono PCM at that rate. Throws an
    // input error when the input cannot be read or its rate is outside
    // kMinRate..kMaxRate. The samples read are at `rate`. A `live` reader
    // reads 20 ms at a time, so that audio coming in real time (from a
    // recorder's pipe) is passed on as it comes, not a second later.
    // Without a `rate`, the samples are at the input's own rate.
    AudioReader(const std::string &path, std::optional<int32_t> raw_rate,
                std::optional<int32_t> rate, bool live = false);

    // Up to out.size() samples at rate(); fewer only at the end, 0 after it.
    size_t read(std::span<int16_t> out);
    int32_t rate() const { return rate_; }
    // The rate of the input itself.
    int32_t input_rate() const { return info_.samplerate; }

    // Samples (after the mix-down to mono) that lay beyond full scale and
    // were clipped, so far. At the end of the input a count above 0 draws a
    // warning on standard error.
    uint64_t clipped() const { return clipped_; }

    // Samples at rate() the header announces; 0 when unknown.
    uint64_t expected_samples() const { return expected_; }
    const std::string &path() const { return path_; }

private:
    bool refill();
    void warn_if_short() const;
    void warn_if_clipped() const;

    std::string path_;
    int32_t rate_;
    SF_INFO info_{};
    Sndfile file_;
    std::optional<Resampler> resampler_;
    std::vector<double> chunk_;
    std::vector<int16_t> mono_, ready_;
    size_t ready_at_ = 0;
    uint64_t frames_read_ = 0, expected_ = 0, clipped_ = 0;
    bool ended_ = false;
};

class AudioWriter {
public:
    // Writes 16-bit mono audio to `out` at `rate` samples/s, or without one
    // at the rate of the first samples written (8000 when there are none),
    // in `format` (a libsndfile format name such as "wav", "flac", "ogg" or
    // "raw"), or when `format` is empty the format of the output's file
    // name (WAV for standard output). Throws an argument error for an
    // unknown format.
    AudioWriter(OutputFile &out, std::optional<int32_t> rate, const std::string &format);
    AudioWriter(const AudioWriter &) = delete;
    AudioWriter &operator=(const AudioWriter &) = delete;

    // Samples at `rate` samples/s, resampled to the output's rate; the
    // rate may change from call to call (a stream that changes codec).
    void write(std::span<const int16_t> samples, int32_t rate = kLibraryRate);
    // Writes what the resampler holds back and closes the audio file; the
    // OutputFile is committed by the caller.
    void finish();

private:
    void open(int32_t rate);
    void flush_resampler();
    void put(std::span<const int16_t> samples);

    OutputFile &out_;
    int sf_format_;
    std::optional<int32_t> rate_;  // of the output, once known
    Sndfile file_;
    bool wav_stream_ = false;  // a WAV header of unknown length, then samples (pipes)
    int32_t in_rate_ = 0;      // of the samples the resampler takes
    std::optional<Resampler> resampler_;
    std::vector<int16_t> resampled_;
    std::vector<uint8_t> bytes_;
};

}  // namespace sona::host
