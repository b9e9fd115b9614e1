// Pieces the subcommands share: codec choice, settings, keys and streams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "codec_catalog.hpp"
#include "commands.hpp"
#include "packet_coding.hpp"
#include "sona.hpp"
#include "stream_file.hpp"
#include "tool_error.hpp"

namespace sona::tool {

// The codec an option names; a usage error when it is unknown or this
// build of the library cannot code it.
const CodecInfo &chosen_codec(const std::string &name_or_id);

// Applies the options through the library's settings hints.
void apply_encoder_settings(sona::Encoder &encoder, const EncoderOptions &options);
void apply_decoder_settings(sona::Decoder &decoder, const DecoderOptions &options);

// The key of a pass phrase and a salt, of the given kind.
sona::Key make_key(const std::string &passphrase, std::span<const uint8_t, 16> salt, KeyKind kind);

// The codec and block the options choose, checked before any file is read.
struct Choice {
    const CodecInfo &codec;
    int32_t block;
};
Choice choose(const EncoderOptions &options);

// The stream header and key of a new stream: keyed, with a fresh salt,
// when a pass phrase is found; secure unless --classic-key.
struct NewStream {
    StreamHeader header;
    sona::Key key;
};
NewStream new_stream(const CommonOptions &common);

// A stream file ("-": standard input) open for reading, its header read
// and sound; a fault in the header is an error.
class InputStream {
public:
    InputStream(const std::string &path, bool partial);
    // A stream read from `in`, which stays the caller's; `name` is for messages.
    InputStream(std::FILE *in, const std::string &name);
    const std::string &path() const { return path_; }
    StreamReader &reader() { return reader_; }
    const StreamReader &reader() const { return reader_; }
    uint64_t size() const { return size_; }  // bytes, 0 when unknown

private:
    void read_header();  // throws ToolError for a fault

    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    std::string path_;
    std::unique_ptr<std::FILE, Closer> owned_;
    uint64_t size_ = 0;
    StreamReader reader_;
};

// The key a keyed stream needs, of the kind its header names, or an empty
// key for an unkeyed one. A usage error when the stream is keyed and no
// pass phrase is found; an input error when the header's tag is not that of
// the key (a wrong pass phrase, or a header altered, its kind or key flag
// included).
sona::Key stream_key(const InputStream &stream, const CommonOptions &common);

// For decoding with a pass phrase: an input error when the stream is not
// keyed (unless --allow-unkeyed) or keyed in the other mode than asked for.
void check_stream_keying(const InputStream &stream, const CommonOptions &common);

// For an input that is not keyed (`what` names it for the message): an input
// error when a pass phrase is given, unless --allow-unkeyed.
void check_unkeyed_input(const std::string &path, const std::string &what,
                         const CommonOptions &common);

// The longest delay the quality figures search by default: 200 ms at `rate`.
int default_max_delay(int32_t rate);

// The decoding cap of the options, in samples at 8000 samples/s.
uint64_t max_samples(const StreamOptions &options);

// After the last record: reports on stderr what went wrong or cannot be
// known (a fault, truncation and how much was recovered, rejected packets,
// the cap, an end record that does not match, a version-1 stream), and
// returns the exit status. `decoder` is null when the packets were not
// decoded (a keyed stream without its pass phrase), `key` null when there
// is none.
Status finish_stream(const InputStream &stream, const PacketDecoder *decoder, const sona::Key *key,
                     const StreamOptions &options);

}  // namespace sona::tool
