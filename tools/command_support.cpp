#include "command_support.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "passphrase.hpp"
#include "tool_error.hpp"

namespace sona::tool {

const CodecInfo &chosen_codec(const std::string &name_or_id) {
    const CodecInfo *codec = find_codec(name_or_id);
    if (!codec) throw usage_error("unknown codec '" + name_or_id + "' (sona codecs lists them)");
    if (!codec_available(codec->id))
        throw usage_error("codec " + std::string(codec->name) +
                          " is not available in this build of the library");
    return *codec;
}

void apply_encoder_settings(const EncoderOptions &options) {
    if (options.quality == "high") sona::hint(SONA_HINT_QUALITY_HIGH);
    if (options.quality == "medium") sona::hint(SONA_HINT_QUALITY_MEDIUM);
    if (options.quality == "low") sona::hint(SONA_HINT_QUALITY_LOW);
    sona::hint(SONA_HINT_SEQUENCE, options.no_sequence ? 0 : 1);
    sona::hint(SONA_HINT_VOX, options.vox_level ? 1 : 0);
    if (options.vox_level) sona::hint(SONA_HINT_VOX_LEVEL, *options.vox_level);
    if (options.hangover) sona::hint(SONA_HINT_VOX_HANGOVER, *options.hangover);
    sona::hint(SONA_HINT_SILENCE, options.silence_packets ? 1 : 0);
}

void apply_decoder_settings(const DecoderOptions &options) {
    sona::hint(SONA_HINT_SILENCE, options.comfort_noise ? 1 : 0);
    if (options.noise_level) sona::hint(SONA_HINT_NOISE_LEVEL, *options.noise_level);
}

sona::Key make_key(const std::string &passphrase, std::span<const uint8_t, 16> salt) {
    sona::Key key(passphrase.c_str(), salt);
    if (!key) throw ToolError(kBadInput, "out of memory creating a key");
    return key;
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw input_error(path, "cannot open");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) throw input_error(path, "cannot read");
    return bytes;
}

void write_file(const std::string &path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw input_error(path, "cannot write");
}

StreamFile read_stream(const std::string &path) {
    StreamFile s{read_file(path), {}};
    s.parsed = parse_stream(s.bytes);
    if (!s.parsed.header_ok)
        throw input_error(
            path, "offset " + std::to_string(s.parsed.fault->offset) + ": " + s.parsed.fault->what);
    return s;
}

sona::Key stream_key(const StreamFile &stream, const std::string &path,
                     const CommonOptions &common) {
    if (!stream.parsed.header.keyed) return {};
    const auto phrase = find_passphrase(common.key_file);
    if (!phrase)
        throw usage_error(path + " is keyed: name a key file with --key-file or set " +
                          kPassphraseVariable);
    return make_key(*phrase, stream.parsed.header.salt);
}

bool report_fault(const StreamFile &stream, const std::string &path) {
    const auto &fault = stream.parsed.fault;
    if (!fault) return false;
    std::fprintf(stderr, "sona: %s: offset %zu: %s\n", path.c_str(), fault->offset,
                 fault->what.c_str());
    return true;
}

}  // namespace sona::tool
