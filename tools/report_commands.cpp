// codecs, info, compare and bench.
#include <cstdio>
#include <map>
#include <string>

#include "audio_file.hpp"
#include "command_support.hpp"
#include "commands.hpp"
#include "packet_coding.hpp"
#include "passphrase.hpp"
#include "progress.hpp"
#include "quality.hpp"
#include "support/signals.hpp"
#include "tool_error.hpp"

namespace sona::tool {
namespace {

std::string codec_label(int32_t id) {
    if (id == SONA_CODEC_SILENCE) return "silence";
    const CodecInfo *codec = codec_by_id(id);
    return codec ? std::string(codec->name) : "id " + std::to_string(id) + " (no codec)";
}

std::string hex(std::span<const uint8_t> bytes) {
    std::string s;
    for (uint8_t b : bytes) {
        constexpr char digits[] = "0123456789abcdef";
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace

int run_codecs(bool names_only) {
    if (!names_only)
        std::printf("%3s  %-13s %8s %7s  %-33s %s\n", "id", "name", "samples", "bytes", "bit rate",
                    "available");
    for (const CodecInfo &c : codec_catalog()) {
        const bool available = codec_available(c.id);
        if (names_only) {
            if (available) std::printf("%s\n", std::string(c.name).c_str());
            continue;
        }
        const std::string samples = c.frame_samples ? std::to_string(c.frame_samples) : "any";
        const std::string bytes = c.frame_samples ? std::to_string(c.frame_bytes) : "-";
        std::printf("%3d  %-13s %8s %7s  %-33s %s\n", c.id, std::string(c.name).c_str(),
                    samples.c_str(), bytes.c_str(), std::string(c.bit_rate).c_str(),
                    available ? "yes" : "no");
    }
    if (!names_only)
        std::printf(
            "\nsamples and bytes: per frame; the waveform codecs code blocks of any length\n");
    return kOk;
}

int run_info(const CommonOptions &common, const std::string &in) {
    const StreamFile stream = read_stream(in);
    const auto &records = stream.parsed.records;
    std::map<int32_t, size_t> per_codec;
    size_t silence = 0, signed_packets = 0, sequenced = 0, gaps = 0, missing = 0, packet_bytes = 0,
           payload_bytes = 0;
    std::optional<uint16_t> previous;
    for (const auto &r : records) {
        const int32_t id = r[0] & SONA_PACKET_CODEC_MASK;
        ++per_codec[id];
        silence += id == SONA_CODEC_SILENCE;
        signed_packets += (r[0] & SONA_PACKET_SIGNED) != 0;
        packet_bytes += r.size();
        payload_bytes += packet_payload_bytes(r);
        if ((r[0] & SONA_PACKET_SEQUENCE) && r.size() >= 3) {
            ++sequenced;
            const auto s = static_cast<uint16_t>(r[1] << 8 | r[2]);
            if (previous && s != static_cast<uint16_t>(*previous + 1)) {
                ++gaps;
                missing += static_cast<uint16_t>(s - *previous - 1);
            }
            previous = s;
        }
    }

    const auto &header = stream.parsed.header;
    std::printf("stream: format %d, %u samples/s, %s\n", kStreamVersion, header.sample_rate,
                header.keyed ? ("keyed, salt " + hex(header.salt)).c_str() : "not keyed");
    std::string codecs;
    for (const auto &[id, count] : per_codec)
        codecs +=
            (codecs.empty() ? "" : ", ") + codec_label(id) + " (" + std::to_string(count) + ")";
    std::printf("codecs: %s\n", codecs.empty() ? "none" : codecs.c_str());
    std::printf("packets: %zu (%zu voice, %zu silence)\n", records.size(), records.size() - silence,
                silence);
    std::printf("bytes: %zu in packets, %zu of them payload; %zu in the file\n", packet_bytes,
                payload_bytes, stream.bytes.size());
    std::printf("signed: %s\n", signed_packets == 0 ? "no"
                                : signed_packets == records.size()
                                    ? "yes"
                                    : (std::to_string(signed_packets) + " of " +
                                       std::to_string(records.size()) + " packets")
                                          .c_str());
    if (sequenced)
        std::printf("sequence gaps: %zu (%zu packets missing)\n", gaps, missing);
    else
        std::printf("sequence gaps: no sequence numbers\n");

    // The duration is what the packets decode to, which a keyed stream
    // tells only with its pass phrase.
    bool clean = true;
    if (header.keyed && !find_passphrase(common.key_file)) {
        std::printf("duration: unknown (keyed: name a key file with --key-file or set %s)\n",
                    kPassphraseVariable);
    } else {
        const sona::Key key = stream_key(stream, in, common);
        Progress progress("reading", common.quiet);
        const DecodeResult decoded = decode_records(records, key ? &key : nullptr, progress);
        const double seconds = static_cast<double>(decoded.samples.size()) / kLibraryRate;
        std::printf("duration: %.2f s\n", seconds);
        if (seconds > 0)
            std::printf("mean bit rate: %.0f bit/s (payload %.0f bit/s)\n",
                        static_cast<double>(packet_bytes) * 8 / seconds,
                        static_cast<double>(payload_bytes) * 8 / seconds);
        std::printf("rejected packets: %zu\n", decoded.rejected);
        clean = decoded.rejected == 0;
    }
    const bool faulty = report_fault(stream, in);
    return clean && !faulty ? kOk : kBadInput;
}

int run_compare(const std::string &ref, const std::string &test, int max_delay) {
    const std::vector<int16_t> a = read_audio(ref);
    const std::vector<int16_t> b = read_audio(test);
    const Quality q = measure_quality(a, b, max_delay);
    std::printf("delay: %d samples\n", q.delay);
    std::printf("segmental SNR: %.2f dB\n", q.segmental_snr);
    std::printf("log-spectral distance: %.2f dB\n", q.spectral_distance);
    return kOk;
}

int run_bench(double seconds, bool quiet) {
    const std::vector<int16_t> material = sona::test::speech_like(seconds);
    const double duration = static_cast<double>(material.size()) / kLibraryRate;
    const auto real_time = [&](double spent) { return spent > 0 ? duration / spent : 0.0; };
    std::printf(
        "%.1f s of built-in speech-like material, one frame (160 samples for ulaw and adpcm) per "
        "packet;\nspeed as multiples of real time\n\n",
        duration);
    std::printf("%-13s %12s %12s %12s\n", "codec", "encode", "decode", "bit rate");
    for (const CodecInfo &c : codec_catalog()) {
        if (!codec_available(c.id)) continue;
        Progress progress(std::string(c.name), quiet);
        std::vector<uint8_t> stream = stream_header_bytes({});
        const EncodeResult e =
            encode_to_stream(material, c, choose_block(c, std::nullopt), nullptr, stream, progress);
        const ParsedStream parsed = parse_stream(stream);
        const DecodeResult d = decode_records(parsed.records, nullptr, progress);
        std::printf("%-13s %11.1fx %11.1fx %7.0f bit/s\n", std::string(c.name).c_str(),
                    real_time(e.seconds), real_time(d.seconds),
                    duration > 0 ? static_cast<double>(e.payload_bytes) * 8 / duration : 0.0);
    }
    return kOk;
}

}  // namespace sona::tool
