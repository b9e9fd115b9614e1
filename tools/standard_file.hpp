// Standard files other programs read and write: Ogg Opus (.opus), raw GSM
// 06.10 frames (.gsm), Codec 2 files (.c2) and mu-law WAV (.wav). Each holds
// the payloads of one codec exactly as Sona codes them, without Sona's packet
// header; reading one gives them back as Sona packets of that codec.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec_catalog.hpp"
#include "commands.hpp"
#include "packet_coding.hpp"
#include "stream_file.hpp"
#include "tool_error.hpp"

namespace sona::tool {

enum class FileKind { stream, ogg_opus, gsm, codec2, ulaw_wav };

// The kind an output's file name asks for: a standard file for the
// extensions .opus, .gsm, .c2 and .wav, else (standard output included) a
// packet stream.
FileKind output_kind(const std::string &path);

// The kind of an input, from its first bytes (and the extension .gsm, as
// raw GSM has no header); nullopt for a file that is none of them, or
// standard input. A WAV file counts only when it holds mu-law.
std::optional<FileKind> standard_input_kind(const std::string &path);

// ".opus file (Ogg Opus)" and the like, for messages.
std::string kind_name(FileKind kind);

// Throws a usage error unless the codec has the standard file `kind`.
void check_codec_fits(FileKind kind, const CodecInfo &codec);

// Writes the payloads of one codec's packets into a standard file.
class PacketWriter {
public:
    virtual ~PacketWriter() = default;
    // The payload of one unkeyed packet of the writer's codec, decoding to
    // `coded` samples of which the first `audio` are input and the rest padding.
    virtual void write(std::span<const uint8_t> payload, size_t coded, size_t audio) = 0;
    // Completes the file; the OutputFile is committed by the caller.
    virtual void finish() = 0;
    // Samples past the end of the input that must be coded too, so that
    // the input decodes whole (the encoder's delay, where the file drops it).
    virtual size_t tail_samples() const { return 0; }
};

std::unique_ptr<PacketWriter> make_packet_writer(FileKind kind, OutputFile &out,
                                                 const CodecInfo &codec);

// Reads a standard file as Sona packets of its codec, in bounded memory. A
// fault ends the file there, after every whole packet before it.
class PacketSource {
public:
    virtual ~PacketSource() = default;
    // The next packet, valid until the next call; nullopt at the end or a fault.
    virtual std::optional<std::span<const uint8_t>> next() = 0;
    // The packets' codec.
    int32_t codec() const { return codec_; }
    // Decoded samples before the audio starts (the encoder's delay Ogg
    // Opus skips).
    uint64_t leading_samples() const { return leading_; }
    // The samples of audio after the leading ones, once the file has told
    // (an Ogg Opus end); the decoded samples past them are padding.
    std::optional<uint64_t> audio_samples() const { return audio_; }
    // The level the file asks decoded samples to be played at (Ogg Opus's
    // output gain), as a factor.
    double gain() const { return gain_; }
    // What the file says of itself, for `info`.
    const std::string &description() const { return description_; }
    const std::optional<StreamFault> &fault() const { return fault_; }
    uint64_t bytes_read() const { return bytes_read_; }
    uint64_t packets() const { return packets_; }
    uint64_t payload_bytes() const { return payload_bytes_; }

protected:
    // The packet of a payload: the codec's first byte, then the payload.
    std::span<const uint8_t> packet(std::span<const uint8_t> payload);
    void fail(uint64_t offset, std::string what) { fault_ = StreamFault{offset, std::move(what)}; }

    int32_t codec_ = 0;
    uint64_t leading_ = 0;
    std::optional<uint64_t> audio_;
    double gain_ = 1.0;
    std::string description_;
    std::optional<StreamFault> fault_;
    uint64_t bytes_read_ = 0, packets_ = 0, payload_bytes_ = 0;

private:
    std::vector<uint8_t> packet_;
};

// Opens the standard file `path` of `kind`; throws an input error when its
// header is not sound, or names a codec this build lacks.
std::unique_ptr<PacketSource> open_packet_source(FileKind kind, const std::string &path);

// A standard file decoded by the library: the audio it holds, with the
// leading samples dropped, the padding at the end cut off and the gain
// applied, read block by block.
class StandardFileAudio {
public:
    // Throws as open_packet_source does. Decodes at most `max_samples`
    // samples; `options` (may be null) are the decoder's settings.
    StandardFileAudio(FileKind kind, const std::string &path, uint64_t max_samples,
                      const DecoderOptions *options);

    // Up to out.size() samples; fewer only at the end, 0 after it.
    size_t read(std::span<int16_t> out);

    const PacketSource &source() const { return *source_; }
    const PacketDecoder &decoder() const { return decoder_; }
    uint64_t samples() const { return samples_; }  // of audio returned so far
    int32_t rate() const;                          // of the samples: the codec's
    const std::string &path() const { return path_; }

private:
    bool refill();  // decodes packets until one gives audio; false at the end
    std::span<const int16_t> trim(std::span<const int16_t> decoded);

    std::string path_;
    std::unique_ptr<PacketSource> source_;
    PacketDecoder decoder_;
    uint64_t position_ = 0;  // decoded samples seen
    uint64_t samples_ = 0;
    std::span<const int16_t> pending_;  // decoded audio not yet read
    std::vector<int16_t> scaled_;       // pending_ with the gain applied
};

// After the last block: reports on stderr what went wrong (a fault and what
// was recovered, rejected packets, the cap) and returns the exit status.
Status finish_standard_file(const StandardFileAudio &audio, const StreamOptions &options);

// Per-format constructors, each in the file of its format.
std::unique_ptr<PacketWriter> make_ogg_opus_writer(OutputFile &out, const CodecInfo &codec);
std::unique_ptr<PacketSource> open_ogg_opus(const std::string &path);
std::unique_ptr<PacketWriter> make_frame_file_writer(FileKind kind, OutputFile &out,
                                                     const CodecInfo &codec);
std::unique_ptr<PacketSource> open_frame_file(FileKind kind, const std::string &path);
std::unique_ptr<PacketWriter> make_ulaw_wav_writer(OutputFile &out);
std::unique_ptr<PacketSource> open_ulaw_wav(const std::string &path);

}  // namespace sona::tool
