// Mu-law WAV files (format 7): Sona's mu-law bytes are G.711's bit layout,
// so libsndfile's raw reads and writes carry them as they are, without
// libsndfile's own conversion tables.
#include <array>

#include "audio_file.hpp"
#include "output_file.hpp"
#include "standard_file.hpp"
#include "tool_error.hpp"

namespace sona::tool {
namespace {

constexpr size_t kPacketSamples = 160;  // 20 ms, one packet per read

// Keeps a reference to the OutputFile, which must outlive the writer. Calls go write, as often as
// needed, then finish once; finish gives up the handle, so no write may follow it.
class UlawWavWriter final : public PacketWriter {
public:
    explicit UlawWavWriter(OutputFile &out) : out_(out) {
        SF_INFO info{};
        info.samplerate = kLibraryRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_ULAW;
        // SF_FALSE leaves the descriptor open when libsndfile closes its handle, so it stays with
        // `out`.
        file_.reset(sf_open_fd(out.descriptor(), SFM_WRITE, &info, SF_FALSE));
        // With no handle to ask, sf_strerror(nullptr) gives the reason the last open failed.
        if (!file_)
            throw input_error(out.path(), std::string("cannot write: ") + sf_strerror(nullptr));
    }

    void write(std::span<const uint8_t> payload, size_t, size_t) override {
        const auto n = static_cast<sf_count_t>(payload.size());
        // The raw call counts bytes, and a short write counts as a failure too.
        if (sf_write_raw(file_.get(), payload.data(), n) != n) fail();
    }

    void finish() override {
        // Flushes first, so that a pending error is seen while the handle can still supply its
        // text.
        sf_write_sync(file_.get());
        if (sf_error(file_.get()) != SF_ERR_NO_ERROR) fail();
        // release() keeps file_ from closing the handle a second time. file_ is null by then, so
        // the message carries no libsndfile text.
        if (sf_close(file_.release()) != 0) throw input_error(out_.path(), "cannot write");
    }

private:
    [[noreturn]] void fail() {
        throw input_error(out_.path(), std::string("cannot write: ") + sf_strerror(file_.get()));
    }

    OutputFile &out_;
    Sndfile file_;
};

class UlawWavReader final : public PacketSource {
public:
    explicit UlawWavReader(const std::string &path) {
        SF_INFO info{};
        file_.reset(sf_open(path.c_str(), SFM_READ, &info));
        if (!file_) throw input_error(path, std::string("cannot read: ") + sf_strerror(nullptr));
        // The mask drops the container bits and leaves the sample encoding.
        if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_ULAW)
            throw input_error(path, "the WAV file does not hold mu-law");
        if (info.channels != 1 || info.samplerate != kLibraryRate)
            throw input_error(path, "mu-law with " + std::to_string(info.channels) +
                                        " channels at " + std::to_string(info.samplerate) +
                                        " samples/s: the library's mu-law is mono at 8000");
        codec_ = SONA_CODEC_ULAW;
        description_ = "mu-law WAV, " + std::to_string(info.frames) + " samples";
    }

    // Mu-law takes one byte per sample, so a read of 160 bytes is one packet. A file of 400
    // samples gives packets of 160, 160 and 80 bytes, then nullopt. The span handed to packet()
    // views bytes_, which the next call overwrites.
    std::optional<std::span<const uint8_t>> next() override {
        const sf_count_t n = sf_read_raw(file_.get(), bytes_.data(), kPacketSamples);
        if (n <= 0) return std::nullopt;
        bytes_read_ += static_cast<uint64_t>(n);
        return packet(std::span<const uint8_t>(bytes_).first(static_cast<size_t>(n)));
    }

private:
    Sndfile file_;
    std::array<uint8_t, kPacketSamples> bytes_{};
};

}  // namespace

std::unique_ptr<PacketWriter> make_ulaw_wav_writer(OutputFile &out) {
    return std::make_unique<UlawWavWriter>(out);
}

std::unique_ptr<PacketSource> open_ulaw_wav(const std::string &path) {
    return std::make_unique<UlawWavReader>(path);
}

}  // namespace sona::tool
