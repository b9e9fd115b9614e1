// Files of fixed-size frames back to back: raw GSM 06.10 (.gsm, 33-byte
// frames with no header, as sox, ffmpeg and toast write them) and Codec 2
// (.c2, the 7-byte header c2enc writes, naming the mode, then its frames).
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "output_file.hpp"
#include "standard_file.hpp"
#include "tool_error.hpp"

namespace sona::tool {
namespace {

constexpr std::array<uint8_t, 3> kCodec2Magic{0xC0, 0xDE, 0xC2};
constexpr size_t kCodec2HeaderBytes = 7;
// The header's version, as libcodec2 1.0 writes it.
constexpr uint8_t kCodec2VersionMajor = 1;
constexpr uint8_t kCodec2VersionMinor = 0;
// A frame's first byte is therefore between 0xD0 and 0xDF.
constexpr uint8_t kGsmSignature = 0xD;  // the top four bits of every GSM frame

// libcodec2's mode numbers in the header, for the modes Sona carries.
struct Codec2Mode {
    uint8_t mode;
    int32_t codec;
};
// Searched both ways: the writer looks up the mode by codec id, the reader the codec by mode. A
// mode added here serves both, but the reader's error message lists the modes in words and must be
// kept in step.
constexpr std::array<Codec2Mode, 4> kCodec2Modes{{{0, SONA_CODEC_CODEC2_3200},
                                                  {1, SONA_CODEC_CODEC2_2400},
                                                  {5, SONA_CODEC_CODEC2_1200},
                                                  {8, SONA_CODEC_CODEC2_700C}}};

class FrameFileWriter final : public PacketWriter {
public:
    // The Codec 2 header goes out during construction, so it precedes every frame. GSM files have
    // none and return at once. For Codec 2 the codec must be one of the table's.
    FrameFileWriter(FileKind kind, OutputFile &out, const CodecInfo &codec) : out_(out) {
        if (kind != FileKind::codec2) return;
        const auto m = std::ranges::find(kCodec2Modes, codec.id, &Codec2Mode::codec);
        const std::array<uint8_t, kCodec2HeaderBytes> header{kCodec2Magic[0],
                                                             kCodec2Magic[1],
                                                             kCodec2Magic[2],
                                                             kCodec2VersionMajor,
                                                             kCodec2VersionMinor,
                                                             m->mode,
                                                             0};
        out_.write(header);
    }

    void write(std::span<const uint8_t> payload, size_t, size_t) override { out_.write(payload); }
    // Nothing is left to write: the format has no trailer, and the header holds no count to fill
    // in.
    void finish() override {}

private:
    // Borrowed: the output must outlive the writer, and committing it is left to its owner.
    OutputFile &out_;
};

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

class FrameFileReader final : public PacketSource {
public:
    FrameFileReader(FileKind kind, const std::string &path)
        : kind_(kind), path_(path), file_(std::fopen(path.c_str(), "rb")) {
        if (!file_) throw input_error(path, std::string("cannot open: ") + std::strerror(errno));
        // Must come before the description, which uses the version read here. It also leaves the
        // file at the first frame.
        codec_ = kind == FileKind::gsm ? SONA_CODEC_GSM : read_codec2_header();
        const CodecInfo *codec = codec_by_id(codec_);
        if (!codec)
            throw input_error(path, "codec id " + std::to_string(codec_) +
                                        " is not in this build of the library");
        // The frame size sets how much each next() reads, so it has to be known before the first
        // call.
        frame_.resize(static_cast<size_t>(codec->frame_bytes));
        description_ = kind == FileKind::gsm
                           ? "raw GSM 06.10, 33-byte frames"
                           : "Codec 2 file version " + std::to_string(version_[0]) + "." +
                                 std::to_string(version_[1]) + ", " + std::string(codec->name) +
                                 ", " + std::to_string(frame_.size()) + "-byte frames";
    }

    // Returns one frame a call, each read into the same buffer. The end of the file and a fault
    // both give nullopt; what tells them apart is whether a fault was recorded.
    std::optional<std::span<const uint8_t>> next() override {
        if (fault_) return std::nullopt;
        // Taken before the read, so a fault names the start of the bad frame and not its end: 33
        // for the second GSM frame.
        const uint64_t at = bytes_read_;
        const size_t n = std::fread(frame_.data(), 1, frame_.size(), file_.get());
        bytes_read_ += n;
        // No bytes at all means the file ended on a frame boundary, which is the normal end.
        if (n == 0) return std::nullopt;
        // A 70-byte GSM file yields two frames, then a fault at offset 66 with 4 of 33 bytes.
        if (n < frame_.size()) {
            fail(at, "the file ends inside a frame (" + std::to_string(n) + " of " +
                         std::to_string(frame_.size()) + " bytes)");
            return std::nullopt;
        }
        // Keeps the high half of the first byte: 0xD3 passes, 0x3D does not. Only GSM frames are
        // tested this way.
        if (kind_ == FileKind::gsm && frame_[0] >> 4 != kGsmSignature) {
            fail(at, "not a GSM frame (its first four bits are not 0xD)");
            return std::nullopt;
        }
        return packet(frame_);
    }

private:
    int32_t read_codec2_header() {
        std::array<uint8_t, kCodec2HeaderBytes> h{};
        // The header counts towards bytes_read_, so the offsets in later faults are measured from
        // the start of the file.
        bytes_read_ = std::fread(h.data(), 1, h.size(), file_.get());
        if (bytes_read_ < h.size() ||
            !std::equal(kCodec2Magic.begin(), kCodec2Magic.end(), h.begin()))
            throw input_error(path_, "not a Codec 2 file: no complete header");
        // Kept for the description only; no version is refused.
        version_ = {h[3], h[4]};
        const auto m = std::ranges::find(kCodec2Modes, h[5], &Codec2Mode::mode);
        if (m == kCodec2Modes.end())
            throw input_error(path_,
                              "Codec 2 mode " + std::to_string(h[5]) +
                                  " is not one the library carries (3200, 2400, 1200, 700C)");
        return m->codec;
    }

    FileKind kind_;
    std::string path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::array<uint8_t, 2> version_{};
    std::vector<uint8_t> frame_;
};

}  // namespace

std::unique_ptr<PacketWriter> make_frame_file_writer(FileKind kind, OutputFile &out,
                                                     const CodecInfo &codec) {
    return std::make_unique<FrameFileWriter>(kind, out, codec);
}

// Opening and header errors are thrown from here, before the first next().
std::unique_ptr<PacketSource> open_frame_file(FileKind kind, const std::string &path) {
    return std::make_unique<FrameFileReader>(kind, path);
}

}  // namespace sona::tool
