// codecs, info, compare and bench.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio_file.hpp"
#include "command_support.hpp"
#include "commands.hpp"
#include "packet_coding.hpp"
#include "passphrase.hpp"
#include "progress.hpp"
#include "quality.hpp"
#include "standard_file.hpp"
#include "synthetic_speech.hpp"
#include "tool_error.hpp"

namespace sona::tool {
namespace {

// An unknown id gets a label instead of an error, so a stream with codecs outside this build can
// still be listed.
std::string codec_label(int32_t id) {
    if (id == SONA_CODEC_SILENCE) return "silence";
    const CodecInfo *codec = codec_by_id(id);
    return codec ? std::string(codec->name)
                 : "id " + std::to_string(id) + " (no codec in this build)";
}

// Two lower-case digits per byte, high half first: 0x3f gives "3f".
std::string hex(std::span<const uint8_t> bytes) {
    std::string s;
    for (uint8_t b : bytes) {
        constexpr char digits[] = "0123456789abcdef";
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// info for a standard file: what it holds, read and decoded once.
int standard_file_info(FileKind kind, const StreamOptions &options, const std::string &in) {
    StandardFileAudio audio(kind, in, max_samples(options), nullptr);
    std::vector<int16_t> block(4096);
    // The samples are thrown away; reading to the end is what brings the packet, byte and
    // rejection counts below to their totals.
    while (audio.read(block) > 0) {
    }
    const PacketSource &source = audio.source();
    const double seconds = static_cast<double>(audio.samples()) / audio.rate();
    std::printf("file: %s\n", source.description().c_str());
    // The file is reported with a single codec, so its packet count serves as that codec's count
    // too.
    std::printf("codecs: %s (%llu)\n", codec_label(source.codec()).c_str(),
                static_cast<unsigned long long>(source.packets()));
    std::printf("packets: %llu\n", static_cast<unsigned long long>(source.packets()));
    std::printf("bytes: %llu of payload; %llu read from the file\n",
                static_cast<unsigned long long>(source.payload_bytes()),
                static_cast<unsigned long long>(source.bytes_read()));
    std::printf("duration: %.2f s\n", seconds);
    // A file that decodes to nothing has no rate, and the test avoids dividing by zero. 16000
    // payload bytes over 2 s give 16000 * 8 / 2 = 64000 bit/s.
    if (seconds > 0)
        std::printf("mean bit rate: %.0f bit/s\n",
                    static_cast<double>(source.payload_bytes()) * 8 / seconds);
    std::printf("rejected packets: %zu\n", audio.decoder().rejected());
    if (audio.decoder().rejected() > 0)
        std::printf("rejected for: %s\n", audio.decoder().rejection_reasons().c_str());
    std::fflush(stdout);
    return finish_standard_file(audio, options);
}

// The audio of a file to compare: decoded by the library when it is a
// standard file of one of its codecs, else read by libsndfile.
// The rates compare measures at.
constexpr int32_t kMinMeasureRate = 8000, kMaxMeasureRate = 48000;

// A file to compare, audio or a standard file decoded, at `rate`; without
// one, at its own rate (its codec's for a standard file) brought within
// the rates the measures take.
class CompareInput {
public:
    // Opens exactly one of the two sources and sets up a resampler if its rate is not the one
    // wanted. A raw rate in the options means headerless audio, so the file is then not probed for
    // a standard format. A standard file is decoded with UINT64_MAX as its sample limit, so the
    // comparison is not cut short by one.
    CompareInput(const std::string &path, const InputOptions &input, std::optional<int32_t> rate) {
        int32_t own = 0;
        if (const auto kind = input.raw_rate ? std::nullopt : standard_input_kind(path)) {
            own = decoded_.emplace(*kind, path, UINT64_MAX, nullptr).rate();
        } else {
            own = audio_.emplace(path, input.raw_rate, rate).rate();
        }
        // Without a requested rate, 44100 stays as it is, 96000 comes down to 48000 and 4000 goes
        // up to 8000. A requested rate is used as given, without the clamp.
        rate_ = rate.value_or(std::clamp(own, kMinMeasureRate, kMaxMeasureRate));
        if (rate_ != own) resampler_.emplace(own, rate_);
    }
    int32_t rate() const { return rate_; }
    // Fills `out` from the source directly, or through ready_ when resampling. The refill step
    // replaces ready_ with the next resampled block and resets ready_at_ with it, as the old
    // position means nothing in the new data.
    size_t read(std::span<int16_t> out) {
        if (!resampler_) return read_source(out);
        return fill_from(out, ready_, ready_at_, [this] {
            ready_.clear();
            ready_at_ = 0;
            const size_t n = read_source(block_);
            // At the end of the source this passes an empty span, and anything the resampler still
            // puts out then is delivered.
            resampler_->process(std::span<const int16_t>(block_).first(n), ready_);
            // A block that was read but gave no output yet still returns true, so a resampler
            // holding samples back is not taken for the end of the file.
            return n > 0 || !ready_.empty();
        });
    }
    // The exit status of reading it: a fault of a standard file counts.
    Status finish() const { return decoded_ ? finish_standard_file(*decoded_, {}) : kOk; }

private:
    // The constructor has filled one of the two, so when audio_ is empty decoded_ can be
    // dereferenced.
    size_t read_source(std::span<int16_t> out) {
        return audio_ ? audio_->read(out) : decoded_->read(out);
    }

    std::optional<AudioReader> audio_;
    std::optional<StandardFileAudio> decoded_;
    int32_t rate_ = kLibraryRate;
    std::optional<Resampler> resampler_;
    // block_ holds samples at the source's own rate, ready_ those already at rate_.
    std::vector<int16_t> block_ = std::vector<int16_t>(4096), ready_;
    size_t ready_at_ = 0;
};

// "24.6 ms": a count of samples at a codec's rate.
std::string milliseconds(int32_t samples, int32_t rate) {
    char text[32];
    // 1000.0 makes the arithmetic floating point: 197 samples at 8000 per second are 24.625 ms,
    // printed as "24.6 ms".
    std::snprintf(text, sizeof text, "%.1f ms", samples * 1000.0 / rate);
    return text;
}

}  // namespace

// With names_only the output is bare names, one per line, without the heading or the legend, so it
// can be read line by line. Otherwise each catalog entry becomes a table row whose columns match
// the widths of the heading.
int run_codecs(bool names_only) {
    if (!names_only)
        std::printf("%3s  %-13s %8s %7s %10s  %-23s %-8s %s\n", "id", "name", "samples", "bytes",
                    "bit/s", "delay", "frame", "rate");
    for (const CodecInfo &c : codec_catalog()) {
        if (names_only) {
            std::printf("%s\n", std::string(c.name).c_str());
            continue;
        }
        // A zero frame size marks a codec that takes blocks of any length; it then has no bytes
        // per frame either and shows "-". For variable frames the size is an upper limit, hence
        // the "<=".
        const std::string samples = c.frame_samples ? std::to_string(c.frame_samples) : "any";
        const std::string bytes = !c.frame_samples    ? "-"
                                  : c.variable_frames ? "<=" + std::to_string(c.frame_bytes)
                                                      : std::to_string(c.frame_bytes);
        const std::string delay = std::to_string(c.delay_samples) + " samples (" +
                                  milliseconds(c.delay_samples, c.sample_rate) + ")";
        const std::string frame =
            c.frame_samples ? milliseconds(c.frame_samples, c.sample_rate) : "any";
        std::printf("%3d  %-13s %8s %7s %10d  %-23s %-8s %d\n", c.id, std::string(c.name).c_str(),
                    samples.c_str(), bytes.c_str(), c.bit_rate, delay.c_str(), frame.c_str(),
                    c.sample_rate);
    }
    if (!names_only)
        std::printf(
            "\nsamples and bytes: per frame (\"any\": blocks of any length); bit/s: payload alone, "
            "the\n"
            "largest frames for variable ones; delay: the codec's algorithmic delay, from input "
            "to\n"
            "decoded output once a frame is coded; frame: the time a sender collects a frame\n"
            "(\"any\": as long as the host's block), which a link adds to the delay; rate:\n"
            "samples per second of the codec's blocks and decoded samples, which the counts are "
            "at\n");
    return kOk;
}

// Reports on a stream in one pass: each packet is counted from its own bytes and, where possible,
// decoded to learn the duration. A keyed stream without a pass phrase still gets every count that
// needs no decoding. Standard files take a separate path, since they have their own reader and no
// stream header.
int run_info(const CommonOptions &common, const StreamOptions &options, const std::string &in) {
    if (const auto kind = standard_input_kind(in)) return standard_file_info(*kind, options, in);
    InputStream stream(in, options.partial);
    const StreamHeader &header = stream.reader().header();
    // The duration is what the packets decode to, which a keyed stream
    // tells only with its pass phrase.
    const bool can_decode = !header.keyed || find_passphrase(common.key_file);
    // An empty key stands both for a stream that needs none and for one that cannot be decoded;
    // can_decode tells the two apart.
    const sona::Key key = can_decode ? stream_key(stream, common) : sona::Key();
    std::optional<PacketDecoder> decoder;
    if (can_decode) decoder.emplace(key ? &key : nullptr, max_samples(options));

    // An ordered map, so the codecs are listed by ascending id whatever order the packets come in.
    std::map<int32_t, size_t> per_codec;
    size_t packets = 0, silence = 0, signed_packets = 0, sequenced = 0, gaps = 0, missing = 0,
           packet_bytes = 0, payload_bytes = 0;
    // Empty until the first numbered packet, which therefore cannot count as a gap. Packets
    // without a number leave it alone, so numbering is followed across them.
    std::optional<uint16_t> previous;
    const bool secure = header.keyed && header.key_kind == KeyKind::secure;
    Progress progress("reading", common.quiet);
    while (const auto packet = stream.reader().next()) {
        const auto r = *packet;
        const int32_t id = r[0] & SONA_PACKET_CODEC_MASK;
        ++packets;
        ++per_codec[id];
        silence += id == SONA_CODEC_SILENCE;
        signed_packets += (r[0] & SONA_PACKET_SIGNED) != 0;
        packet_bytes += r.size();
        // The layout is chosen from the header and the packet's flags, not from the stream's key,
        // so payload is counted even without the pass phrase. In a secure stream it applies to
        // every packet; elsewhere only signed packets get the classic layout.
        payload_bytes +=
            packet_payload_bytes(r, secure                        ? layout_key(KeyKind::secure)
                                    : (r[0] & SONA_PACKET_SIGNED) ? layout_key(KeyKind::classic)
                                                                  : nullptr);
        if (const auto s = packet_sequence(r)) {
            ++sequenced;
            // The cast keeps the comparison in 16 bits, so 0 after 65535 is no gap.
            if (previous && *s != static_cast<uint16_t>(*previous + 1)) {
                ++gaps;
                // Also taken modulo 65536: 1 after 65534 gives 2 missing, namely 65535 and 0.
                missing += static_cast<uint16_t>(*s - *previous - 1);
            }
            previous = s;
        }
        if (decoder) {
            decoder->decode(r);
            // Once the decoder reports its limit, reading stops, and all the totals printed below
            // describe the part read so far.
            if (decoder->capped()) break;
        }
        // Measured in bytes because the number of packets is not known until the stream ends.
        progress.update(stream.reader().bytes_read(), stream.size());
    }

    const std::string keying =
        !header.keyed ? "not keyed"
                      : std::string(header.key_kind == KeyKind::secure ? "keyed (secure)"
                                                                       : "keyed (classic)") +
                            ", salt " + hex(header.salt);
    std::printf("stream: format %d, %u samples/s, %s\n", header.version, header.sample_rate,
                keying.c_str());
    std::string codecs;
    for (const auto &[id, count] : per_codec)
        codecs +=
            (codecs.empty() ? "" : ", ") + codec_label(id) + " (" + std::to_string(count) + ")";
    std::printf("codecs: %s\n", codecs.empty() ? "none" : codecs.c_str());
    std::printf("packets: %zu (%zu voice, %zu silence)\n", packets, packets - silence, silence);
    std::printf("bytes: %zu in packets, %zu of them payload; %llu in the file\n", packet_bytes,
                payload_bytes, static_cast<unsigned long long>(stream.reader().bytes_read()));
    // Testing for zero first makes an empty stream report "no"; its two counts are equal, so the
    // second test would say "yes". The temporary string behind c_str() lives until printf returns.
    std::printf("signed: %s\n", signed_packets == 0 ? "no"
                                : signed_packets == packets
                                    ? "yes"
                                    : (std::to_string(signed_packets) + " of " +
                                       std::to_string(packets) + " packets")
                                          .c_str());
    // Keeps a numbered stream with no gaps apart from one where gaps cannot be seen.
    if (sequenced)
        std::printf("sequence gaps: %zu (%zu packets missing)\n", gaps, missing);
    else
        std::printf("sequence gaps: no sequence numbers\n");
    if (const auto &end = stream.reader().end()) {
        // The end record counts samples at the codecs' rates, as decoded.
        const double per_sample =
            decoder && decoder->samples() > 0
                ? decoder->duration() / static_cast<double>(decoder->samples())
                : 1.0 / kLibraryRate;
        std::printf("end record: %llu packets, %.2f s\n",
                    static_cast<unsigned long long>(end->packets),
                    static_cast<double>(end->samples) * per_sample);
    }
    if (decoder) {
        const double seconds = decoder->duration();
        std::printf("duration: %.2f s\n", seconds);
        // Zero when no packet gave samples; the rates are then left out rather than divided by
        // zero. The first rate counts whole packets and the second their payload, so the
        // difference is the cost of headers and signatures.
        if (seconds > 0)
            std::printf("mean bit rate: %.0f bit/s (payload %.0f bit/s)\n",
                        static_cast<double>(packet_bytes) * 8 / seconds,
                        static_cast<double>(payload_bytes) * 8 / seconds);
        std::printf("rejected packets: %zu\n", decoder->rejected());
        if (decoder->rejected() > 0)
            std::printf("rejected for: %s\n", decoder->rejection_reasons().c_str());
    } else {
        std::printf("duration: unknown (keyed: name a key file with --key-file or set %s)\n",
                    kPassphraseVariable);
    }
    // Puts the report out before finish_stream settles the exit status.
    std::fflush(stdout);
    return finish_stream(stream, decoder ? &*decoder : nullptr, key ? &key : nullptr, options);
}

// Feeds both files to one meter in blocks, so neither has to be held here in full. The meter
// decides how the reading is paced: each round offers it more of the reference, and the test file
// is read only when it asks.
int run_compare(const InputOptions &input, std::optional<int32_t> rate, const std::string &ref,
                const std::string &test, std::optional<int> max_delay) {
    // At the test's rate (within what the measures take), the reference
    // resampled to it: a wideband codec is judged over its whole band.
    CompareInput b(test, input, rate);
    // Opened second because it takes its rate from `b`; both signals must reach the meter at the
    // same rate.
    CompareInput a(ref, input, b.rate());
    const int delay = max_delay.value_or(default_max_delay(b.rate()));
    // Output played through a buffer that stretches it has a delay that
    // changes along the file, and either signal may start first.
    measure::QualityMeter meter(measure::DelaySearch{-delay, delay, true}, b.rate());
    std::vector<int16_t> block(4096);
    bool ref_done = false;
    for (;;) {
        if (!ref_done) {
            const size_t n = a.read(block);
            meter.add_reference(std::span<const int16_t>(block).first(n));
            // A short read marks the end. A file of exactly two blocks needs a third read, which
            // returns 0.
            ref_done = n < block.size();
        }
        // Asked before `b` is read, so no test block is consumed that the meter has no use for; it
        // is also told whether more reference can follow.
        if (!meter.wants_test(ref_done)) break;
        const size_t n = b.read(block);
        meter.add_test(std::span<const int16_t>(block).first(n));
        // The loop ends with the test file even if reference is left over; the final short block
        // has already been added.
        if (n < block.size()) break;
    }
    const measure::Quality q = meter.finish();
    std::printf("sample rate: %d samples/s\n", static_cast<int>(b.rate()));
    std::printf("delay: %d samples\n", q.delay);
    std::printf("delay range: %d to %d samples\n", q.min_delay, q.max_delay);
    std::printf("segmental SNR: %.2f dB\n", q.segmental_snr);
    std::printf("log-spectral distance: %.2f dB\n", q.spectral_distance);
    std::printf("level match: %.2f\n", q.level_match);
    std::fflush(stdout);
    // A warning only: the figures are still printed and the exit status does not change.
    if (q.level_match < measure::kPoorLevelMatch)
        std::fprintf(stderr,
                     "sona: compare: warning: the levels of the two files hardly follow each "
                     "other (match %.2f): they may be unrelated or more than %d samples apart, "
                     "and the figures mean little\n",
                     q.level_match, delay);
    // Both inputs are finished before the result is chosen, so a fault in one does not skip the
    // check of the other. A fault in the test file gives kBadInput; otherwise the reference's
    // status is returned.
    const Status status = a.finish();
    return b.finish() != kOk ? kBadInput : status;
}

// Runs the same material through each codec, encoding a packet and decoding it at once. Speeds
// come from the encoder's and decoder's own timers, so resampling and progress output do not enter
// into them.
int run_bench(double seconds, bool quiet) {
    const std::vector<int16_t> material = measure::speech_like(seconds);
    // Taken before resampling, so one duration serves every codec whatever its rate.
    const double duration = static_cast<double>(material.size()) / kLibraryRate;
    // 10 s of material handled in 0.05 s gives 200, that is 200 times real time. A timer that
    // measured nothing gives 0 instead of a division by zero.
    const auto real_time = [&](double spent) { return spent > 0 ? duration / spent : 0.0; };
    std::printf(
        "%.1f s of built-in speech-like material (resampled for the wideband codecs), one frame "
        "(20 ms for the codecs without frames) per packet;\nspeed as multiples of real time\n\n",
        duration);
    std::printf("%-13s %12s %12s %12s\n", "codec", "encode", "decode", "bit rate");
    for (const CodecInfo &c : codec_catalog()) {
        Progress progress(std::string(c.name), quiet);
        // Without a requested length this is one frame, or 160 samples for a codec without frames.
        const int32_t block = choose_block(c, std::nullopt);
        // A new pair for each codec, so that neither codec state nor measured time carries over to
        // the next row.
        PacketEncoder encoder(c, block, nullptr);
        PacketDecoder decoder(nullptr, UINT64_MAX);
        const std::vector<int16_t> at_rate = resampled(material, kLibraryRate, c.sample_rate);
        const std::span<const int16_t> all(at_rate);
        // The last slice may be shorter than a block; min keeps subspan within the samples.
        for (size_t at = 0; at < all.size(); at += static_cast<size_t>(block)) {
            decoder.decode(
                encoder.encode(all.subspan(at, std::min<size_t>(block, all.size() - at))));
            progress.update(at, all.size());
        }
        // The bit rate counts payload alone over the length of the material: 8000 bytes for 10 s
        // are 6400 bit/s. Material of no length prints 0.
        std::printf("%-13s %11.1fx %11.1fx %7.0f bit/s\n", std::string(c.name).c_str(),
                    real_time(encoder.result().seconds), real_time(decoder.seconds()),
                    duration > 0
                        ? static_cast<double>(encoder.result().payload_bytes) * 8 / duration
                        : 0.0);
    }
    return kOk;
}

}  // namespace sona::tool
