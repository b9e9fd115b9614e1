// encode, decode, roundtrip and convert.
#include <algorithm>
#include <cstdio>

#include "audio_file.hpp"
#include "command_support.hpp"
#include "commands.hpp"
#include "packet_coding.hpp"
#include "passphrase.hpp"
#include "progress.hpp"
#include "quality.hpp"
#include "tool_error.hpp"

namespace sona::tool {
namespace {

struct Encoded {
    std::vector<uint8_t> stream;
    EncodeResult result;
};

// The codec and block the options choose, checked before any file is read.
struct Choice {
    const CodecInfo &codec;
    int32_t block;
};
Choice choose(const EncoderOptions &options) {
    const CodecInfo &codec = chosen_codec(options.codec);
    return {codec, choose_block(codec, options.block)};
}

// Encodes into a stream file's bytes; keyed, with a fresh salt, when a
// pass phrase is found.
Encoded encode_file(const EncoderOptions &options, const Choice &choice,
                    const CommonOptions &common, std::span<const int16_t> samples) {
    StreamHeader header;
    sona::Key key;
    if (const auto phrase = find_passphrase(common.key_file)) {
        const auto salt = sona::Salt::make();
        if (!salt) throw ToolError(kBadInput, "out of memory creating a salt");
        key = make_key(*phrase, salt.bytes());
        header.keyed = true;
        std::ranges::copy(salt.bytes(), header.salt.begin());
    }
    Encoded e{stream_header_bytes(header), {}};
    apply_encoder_settings(options);
    Progress progress("encoding", common.quiet);
    e.result = encode_to_stream(samples, choice.codec, choice.block, key ? &key : nullptr, e.stream,
                                progress);
    return e;
}

// Decodes a stream's records; reports rejected packets. False if any were.
bool decode_stream(const StreamFile &stream, const std::string &path, const DecoderOptions &options,
                   const CommonOptions &common, DecodeResult &result) {
    const sona::Key key = stream_key(stream, path, common);
    apply_decoder_settings(options);
    Progress progress("decoding", common.quiet);
    result = decode_records(stream.parsed.records, key ? &key : nullptr, progress);
    if (result.rejected == 0) return true;
    std::fprintf(stderr,
                 "sona: %s: %zu of %zu packets rejected (damaged, forged, a wrong pass phrase or a "
                 "codec this build lacks)\n",
                 path.c_str(), result.rejected, stream.parsed.records.size());
    return false;
}

double real_time(size_t samples, double seconds) {
    return seconds > 0 ? static_cast<double>(samples) / kLibraryRate / seconds : 0.0;
}

}  // namespace

int run_encode(const EncoderOptions &enc, const CommonOptions &common, const std::string &in,
               const std::string &out) {
    const Choice choice = choose(enc);
    const std::vector<int16_t> samples = read_audio(in);
    const Encoded e = encode_file(enc, choice, common, samples);
    write_file(out, e.stream);
    return kOk;
}

int run_decode(const DecoderOptions &dec, const CommonOptions &common, const std::string &in,
               const std::string &out) {
    const StreamFile stream = read_stream(in);
    DecodeResult result;
    const bool clean = decode_stream(stream, in, dec, common, result);
    write_wav(out, result.samples, dec.rate.value_or(kLibraryRate));
    const bool faulty = report_fault(stream, in);
    return clean && !faulty ? kOk : kBadInput;
}

int run_roundtrip(const EncoderOptions &enc, const DecoderOptions &dec, const CommonOptions &common,
                  int max_delay, const std::string &in, const std::string &out) {
    const Choice choice = choose(enc);
    const std::vector<int16_t> input = read_audio(in);
    const Encoded e = encode_file(enc, choice, common, input);
    StreamFile stream{e.stream, {}};
    stream.parsed = parse_stream(stream.bytes);
    DecodeResult decoded;
    const bool clean = decode_stream(stream, in, dec, common, decoded);
    write_wav(out, decoded.samples, dec.rate.value_or(kLibraryRate));

    const double seconds = static_cast<double>(input.size()) / kLibraryRate;
    const auto rate = [&](size_t bytes) {
        return seconds > 0 ? static_cast<double>(bytes) * 8 / seconds : 0.0;
    };
    const Quality q = measure_quality(input, decoded.samples, max_delay);
    std::printf("codec: %s\n", std::string(choice.codec.name).c_str());
    std::printf("duration: %.2f s\n", seconds);
    std::printf("packets: %zu\n", e.result.packets);
    std::printf("bit rate: %.0f bit/s\n", rate(e.result.payload_bytes));
    std::printf("packet bit rate: %.0f bit/s\n", rate(e.result.packet_bytes));
    std::printf("encode speed: %.1f x real time\n", real_time(input.size(), e.result.seconds));
    std::printf("decode speed: %.1f x real time\n",
                real_time(decoded.samples.size(), decoded.seconds));
    std::printf("delay: %d samples\n", q.delay);
    std::printf("segmental SNR: %.2f dB\n", q.segmental_snr);
    std::printf("log-spectral distance: %.2f dB\n", q.spectral_distance);
    return clean ? kOk : kBadInput;
}

int run_convert(const std::string &in, const std::string &out, std::optional<int32_t> rate) {
    write_wav(out, read_audio(in), rate.value_or(kLibraryRate));
    return kOk;
}

}  // namespace sona::tool
