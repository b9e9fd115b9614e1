/*
 * Moves audio between files and mono 16-bit samples at the library's rate. Reading mixes the
 * channels down first and resamples last, so the converter handles a single channel; writing
 * resamples first and then opens the file. Both directions go through resample(), which works on a
 * whole signal in memory. Failures of libsndfile or libsoxr leave as exceptions.
 */
#include "audio_file.hpp"

#include <sndfile.h>
#include <soxr.h>

#include <memory>

#include "tool_error.hpp"

namespace sona::tool {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

}  // namespace

std::vector<int16_t> resample(std::span<const int16_t> in, int32_t in_rate, int32_t out_rate) {
    if (in_rate == out_rate || in.empty()) return {in.begin(), in.end()};
    // Room for the scaled length, rounded down, plus 2 spare samples: 441 samples from 44100 to
    // 8000 give 80 + 2 = 82. The product is taken in 64 bits so that long inputs do not overflow
    // it.
    std::vector<int16_t> out(
        static_cast<size_t>(static_cast<uint64_t>(in.size()) * static_cast<uint64_t>(out_rate) /
                                static_cast<uint64_t>(in_rate) +
                            2));
    // No dither, so that the same input always gives the same samples.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    const soxr_error_t error = soxr_oneshot(in_rate, out_rate, 1, in.data(), in.size(), nullptr,
                                            out.data(), out.size(), &done, &io, &quality, nullptr);
    if (error) throw ToolError(kBadInput, std::string("resampling failed: ") + error);
    // `done` is the number of samples really produced, so the spare room is cut off.
    out.resize(done);
    return out;
}

std::vector<int16_t> read_audio(const std::string &path) {
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO info{};
    Sndfile file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) throw input_error(path, std::string("cannot read audio: ") + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) throw input_error(path, "no audio channels");
    // Without clipping, float samples beyond full scale could wrap around when converted to 16
    // bits.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    // Read in chunks and mix each frame's channels down to their mean.
    const auto channels = static_cast<size_t>(info.channels);
    std::vector<int16_t> chunk(4096 * channels);
    std::vector<int16_t> mono;
    for (;;) {
        const sf_count_t frames = sf_readf_short(file.get(), chunk.data(), 4096);
        if (frames <= 0) break;
        for (sf_count_t f = 0; f < frames; ++f) {
            int64_t sum = 0;
            for (size_t c = 0; c < channels; ++c)
                sum += chunk[static_cast<size_t>(f) * channels + c];
            // The mean of 16-bit values fits 16 bits again. Division drops the fraction toward
            // zero: 3 and 4 give 3.
            mono.push_back(static_cast<int16_t>(sum / static_cast<int64_t>(channels)));
        }
    }
    // The loop stops in the same way at the end of the file and on a read error, so the two are
    // told apart here.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw input_error(path, std::string("cannot read audio: ") + sf_strerror(file.get()));
    return resample(mono, info.samplerate, kLibraryRate);
}

void write_wav(const std::string &path, std::span<const int16_t> samples, int32_t rate) {
    const std::vector<int16_t> out = resample(samples, kLibraryRate, rate);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    Sndfile file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) throw input_error(path, std::string("cannot write: ") + sf_strerror(nullptr));
    if (sf_write_short(file.get(), out.data(), static_cast<sf_count_t>(out.size())) !=
        static_cast<sf_count_t>(out.size()))
        throw input_error(path, std::string("cannot write: ") + sf_strerror(file.get()));
}

}  // namespace sona::tool
