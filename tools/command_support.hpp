// Pieces the subcommands share: codec choice, settings, keys and files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec_catalog.hpp"
#include "commands.hpp"
#include "sona.hpp"
#include "stream_file.hpp"

namespace sona::tool {

// The codec an option names; a usage error when it is unknown or this
// build of the library cannot code it.
const CodecInfo &chosen_codec(const std::string &name_or_id);

// Applies the options through the library's settings hints.
void apply_encoder_settings(const EncoderOptions &options);
void apply_decoder_settings(const DecoderOptions &options);

// The key of a pass phrase and a salt.
sona::Key make_key(const std::string &passphrase, std::span<const uint8_t, 16> salt);

std::vector<uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, std::span<const uint8_t> bytes);

// A parsed stream file whose header is sound; a fault in the header is an error.
struct StreamFile {
    std::vector<uint8_t> bytes;
    ParsedStream parsed;
};
StreamFile read_stream(const std::string &path);

// The key a keyed stream needs, or an empty key for an unkeyed one; a usage
// error when the stream is keyed and no pass phrase is found.
sona::Key stream_key(const StreamFile &stream, const std::string &path,
                     const CommonOptions &common);

// Prints the stream's fault, if any, as a one-line message; true if it had one.
bool report_fault(const StreamFile &stream, const std::string &path);

}  // namespace sona::tool
