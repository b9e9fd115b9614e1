// encode, decode, roundtrip and convert: block by block, in bounded memory.
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "audio_file.hpp"
#include "command_support.hpp"
#include "commands.hpp"
#include "output_file.hpp"
#include "packet_coding.hpp"
#include "passphrase.hpp"
#include "progress.hpp"
#include "quality.hpp"
#include "standard_file.hpp"

namespace sona::tool {
namespace {

// Calls `each(block)` for the input in blocks of `block` samples (the last
// one shorter), showing progress.
template <typename Each>
void for_each_block(AudioReader &reader, int32_t block, Progress &progress, Each each) {
    // One buffer serves all blocks, which keeps memory bounded; the span given to `each` is
    // overwritten by the next read.
    std::vector<int16_t> samples(static_cast<size_t>(block));
    uint64_t done = 0;
    for (;;) {
        const size_t n = reader.read(samples);
        if (n == 0) return;
        each(std::span<const int16_t>(samples).first(n));
        done += n;
        progress.update(done, reader.expected_samples());
        // A short read is taken as the end of the input. When the length is an exact multiple, the
        // zero read above ends the loop instead: 320 samples in blocks of 160 are read as 160, 160
        // and 0.
        if (n < samples.size()) return;
    }
}

// Encodes into the standard file `kind`: the codec's payloads as they are,
// every block of the input, unkeyed.
int encode_standard_file(FileKind kind, const Choice &choice, const EncoderOptions &enc,
                         const CommonOptions &common, const InputOptions &input,
                         const std::string &in, const std::string &out) {
    // The refusals come before OutputFile is constructed, so a combination that cannot work ends
    // before the output is touched.
    check_codec_fits(kind, choice.codec);
    if (enc.vox_level)
        throw usage_error("a " + kind_name(kind) +
                          " holds every block: voice activation needs a .sona stream");
    if (find_passphrase(common.key_file))
        throw usage_error("a " + kind_name(kind) +
                          " is not keyed, but a pass phrase is given: encrypted packets need a "
                          ".sona stream");
    AudioReader reader(in, input.raw_rate, choice.codec.sample_rate);
    OutputFile file(out);
    const auto writer = make_packet_writer(kind, file, choice.codec);
    PacketEncoder encoder(choice.codec, choice.block, nullptr);
    apply_encoder_settings(encoder.state(), enc);
    Progress progress("encoding", common.quiet);
    // `audio` counts real input and `coded` what the packets stand for. If each packet holds 160
    // samples, 400 samples of input make three packets, or 480. With a tail of 100 samples the
    // target is 500, so the loop at the end adds one silent block.
    uint64_t audio = 0, coded = 0;
    // The input count is passed apart from the block because the two differ at the end: a silent
    // block has a full length but stands for 0 samples of input.
    const auto put = [&](std::span<const int16_t> block, size_t input_samples) {
        const auto packet = encoder.encode(block);
        // The file gets bare payloads with nothing to mark a gap, so a missing packet ends the
        // command here, while a stream just skips it.
        if (packet.empty())
            throw ToolError(kBadInput, "the library coded no packet for a block of " +
                                           std::to_string(block.size()) + " samples");
        // The first byte tells how long the packet header is; what follows it is the payload.
        writer->write(packet.subspan(packet_header_bytes(packet[0])), encoder.coded_samples(),
                      input_samples);
        audio += input_samples;
        coded += encoder.coded_samples();
    };
    for_each_block(reader, choice.block, progress,
                   [&](std::span<const int16_t> block) { put(block, block.size()); });
    // Silence past the end, for what the encoder still holds back.
    const std::vector<int16_t> silence(static_cast<size_t>(choice.block));
    while (coded < audio + writer->tail_samples()) put(silence, 0);
    // The writer completes its contents before the commit. An exception anywhere earlier skips
    // commit().
    writer->finish();
    file.commit();
    return kOk;
}

// Gives 0 when no time was measured, which avoids a division by zero.
double real_time(double duration, double seconds) { return seconds > 0 ? duration / seconds : 0.0; }

}  // namespace

// Settles the codec and block size once, then hands every output kind but the stream to
// encode_standard_file(). The stream path keeps whole packets, header included, and is the one
// that can use a key.
int run_encode(const EncoderOptions &enc, const CommonOptions &common, const InputOptions &input,
               const std::string &in, const std::string &out) {
    const Choice choice = choose(enc);
    if (const FileKind kind = output_kind(out); kind != FileKind::stream)
        return encode_standard_file(kind, choice, enc, common, input, in, out);
    AudioReader reader(in, input.raw_rate, choice.codec.sample_rate);
    const NewStream stream = new_stream(common);
    // Points into `stream`, which therefore has to outlive the writer and the encoder. Null means
    // unkeyed.
    const sona::Key *key = stream.key ? &stream.key : nullptr;
    OutputFile file(out);
    StreamWriter writer(file, stream.header, key);
    PacketEncoder encoder(choice.codec, choice.block, key);
    apply_encoder_settings(encoder.state(), enc);
    Progress progress("encoding", common.quiet);
    for_each_block(reader, choice.block, progress, [&](std::span<const int16_t> block) {
        const auto packet = encoder.encode(block);
        // Voice activation can hold back a quiet block; the empty packet is then left out of the
        // stream and is no error.
        if (!packet.empty()) writer.write(packet, encoder.coded_samples());
    });
    writer.finish();
    file.commit();
    return kOk;
}

// Tries the input as a standard file first and otherwise opens it as a packet stream. On both
// paths the exit status is worked out after the commit, so a problem reported there does not hold
// back the audio already decoded.
int run_decode(const DecoderOptions &dec, const CommonOptions &common, const StreamOptions &options,
               const OutputOptions &output, const std::string &in, const std::string &out) {
    if (const auto kind = standard_input_kind(in)) {
        check_unkeyed_input(in, kind_name(*kind), common);
        StandardFileAudio audio(*kind, in, max_samples(options), &dec);
        OutputFile file(out);
        AudioWriter writer(file, output.rate, output.format);
        std::vector<int16_t> block(4096);
        // A read of 0 ends the loop. The source's rate goes along with each block, while the
        // wanted output rate was given to the writer when it was made.
        while (const size_t n = audio.read(block))
            writer.write(std::span<const int16_t>(block).first(n), audio.rate());
        writer.finish();
        file.commit();
        return finish_standard_file(audio, options);
    }
    InputStream stream(in, options.partial);
    check_stream_keying(stream, common);
    // Declared before the decoder, which is handed its address, and needed again by
    // finish_stream() after the last packet.
    const sona::Key key = stream_key(stream, common);
    PacketDecoder decoder(key ? &key : nullptr, max_samples(options));
    apply_decoder_settings(decoder.state(), dec);
    OutputFile file(out);
    AudioWriter writer(file, output.rate, output.format);
    Progress progress("decoding", common.quiet);
    while (const auto packet = stream.reader().next()) {
        const auto decoded = decoder.decode(*packet);
        // The rate is asked for after decode(), so that it belongs to the samples just decoded.
        writer.write(decoded, decoder.rate());
        // Tested after the write, so the samples up to the limit still reach the file.
        if (decoder.capped()) break;
        progress.update(stream.reader().bytes_read(), stream.size());
    }
    writer.finish();
    file.commit();
    return finish_stream(stream, &decoder, key ? &key : nullptr, options);
}

// The receiving end of a roundtrip through the playout buffer, as a host
// plays it: each packet arrives once its block has been captured, and the
// output, at the codec's rate, is read in steps of 10 ms on the same clock.
// Lost packets never arrive; the buffer conceals them.
class PlayedOut {
public:
    // One step is 10 ms of samples: 80 at 8000 samples/s, 160 at 16000.
    PlayedOut(sona::Decoder &decoder, const sona::Key *key, int32_t rate)
        : buffer_(decoder, key, rate),
          samples_of_step_(static_cast<size_t>(rate * kStepMs / 1000)) {
        if (!buffer_) throw ToolError(kBadInput, "out of memory creating the playout buffer");
    }

    // Plays what is due before `arrival_ms` into `out`, then puts the packet
    // (none: lost).
    template <typename Out>
    void arrive(std::span<const uint8_t> packet, int64_t arrival_ms, Out out) {
        while (now_ms_ < arrival_ms) step(out);
        // Steps run while the clock is before the arrival, so a packet due at 40 ms goes in after
        // the read at 30 ms and before the one at 40 ms. A lost packet skips the put but has still
        // moved the clock.
        if (!packet.empty()) timed([&] { (void)buffer_.put(packet, arrival_ms); });
    }

    // Plays on once every packet has arrived, until the buffer conceals: it
    // has run out of packets (or the next one is lost; at the end of the
    // stream nothing is worth waiting for); for at most its largest delay.
    // The statistics are those before that last step.
    template <typename Out>
    void drain(Out out) {
        // The end is fixed once, before step() moves the clock, which bounds the drain to 1000 /
        // 10 = 100 steps.
        for (const int64_t end = now_ms_ + kLongestDelayMs; now_ms_ < end;) {
            // Taken before each step, so the concealment that ends the drain stays out of the
            // statistics. The audio of that step has still gone to `out`.
            stats_ = buffer_.stats();
            step(out);
            if (buffer_.stats().concealed_samples > stats_.concealed_samples) return;
        }
        // Reached when the time runs out without concealment; the last step then counts too.
        stats_ = buffer_.stats();
    }

    // All zero until drain() has run, because arrive() does not update them.
    const SonaPlayoutStats &stats() const { return stats_; }  // after drain()
    double duration() const { return duration_; }             // seconds of audio played
    double seconds() const { return seconds_; }               // time spent in the library

private:
    static constexpr int64_t kStepMs = 10;
    static constexpr int64_t kLongestDelayMs = 1000;

    template <typename Out>
    void step(Out out) {
        // The timer covers the library call alone. `out` runs after it, so metering and file
        // writing do not slow the reported decode speed.
        timed([&] { (void)buffer_.read(samples_of_step_, now_ms_); });
        out(std::span<const int16_t>(samples_of_step_));
        duration_ += kStepMs / 1000.0;
        now_ms_ += kStepMs;
    }

    // Adds up over all put() and read() calls. The steady clock keeps changes of the system time
    // out of the sum.
    template <typename Call>
    void timed(Call call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    sona::Playout buffer_;
    std::vector<int16_t> samples_of_step_;
    // Simulated time, moved on by step() alone. The buffer is given this clock, so the machine's
    // speed does not change what counts as late.
    int64_t now_ms_ = 0;
    SonaPlayoutStats stats_{};
    double duration_ = 0;
    double seconds_ = 0;
};

// Codes and decodes in one pass: each input block goes to the meter as reference and into the
// encoder, and what comes back goes to the meter and the output file. The report is printed after
// the commit, from counters kept along the way.
int run_roundtrip(const EncoderOptions &enc, const DecoderOptions &dec, const CommonOptions &common,
                  const InputOptions &input, const OutputOptions &output, const LossOptions &loss,
                  std::optional<int> max_delay, const std::string &in, const std::string &out) {
    const Choice choice = choose(enc);
    const int32_t rate = choice.codec.sample_rate;
    AudioReader reader(in, input.raw_rate, rate);
    const NewStream stream = new_stream(common);
    const sona::Key *key = stream.key ? &stream.key : nullptr;
    OutputFile file(out);
    // Without a requested rate the file keeps the codec's own rate, so nothing needs resampling.
    AudioWriter writer(file, output.rate.value_or(rate), output.format);
    PacketEncoder encoder(choice.codec, choice.block, key);
    PacketDecoder decoder(key, UINT64_MAX);
    apply_encoder_settings(encoder.state(), enc);
    apply_decoder_settings(decoder.state(), dec);
    measure::QualityMeter meter(max_delay.value_or(default_max_delay(rate)), rate);
    Progress progress("coding", common.quiet);
    uint64_t input_samples = 0;
    // The option is in percent and the generator takes a fraction: 5 becomes 0.05.
    RandomLoss lost(loss.percent / 100.0, loss.seed);
    size_t lost_packets = 0;
    std::optional<PlayedOut> played;
    // Works on the decoder state owned by `decoder`, after the decoder settings were applied to
    // it, so they hold for the playout path too. Being declared later, it is also destroyed first.
    if (loss.playout) played.emplace(decoder.state(), key, choice.codec.sample_rate);
    // Shared by the direct and the playout path, so the meter judges exactly the samples handed to
    // the writer.
    const auto play = [&](std::span<const int16_t> decoded) {
        meter.add_test(decoded);
        writer.write(decoded, rate);
    };
    for_each_block(reader, choice.block, progress, [&](std::span<const int16_t> block) {
        input_samples += block.size();
        // Comes before the encoder's result is known, so input that yields no packet still counts
        // in the reference.
        meter.add_reference(block);
        const auto packet = encoder.encode(block);
        // Leaves before the loss draw: a block without a packet neither uses up a random number
        // nor counts as lost.
        if (packet.empty()) return;
        const bool lose = lost.next();
        lost_packets += lose;
        if (played) {
            // Rounded up, so that no packet arrives before its last sample was captured: 180
            // samples at 8000 samples/s end at 22.5 ms and give 23.
            const auto captured_ms = static_cast<int64_t>((input_samples * 1000 + rate - 1) / rate);
            played->arrive(lose ? std::span<const uint8_t>() : packet, captured_ms, play);
            return;
        }
        // A lost packet is replaced by as many samples as it stood for, which keeps the output in
        // step with the reference.
        play(lose ? decoder.conceal(encoder.coded_samples()) : decoder.decode(packet));
    });
    // Has to come before finish(), since draining still writes audio.
    if (played) played->drain(play);
    writer.finish();
    file.commit();
    // Goes to stderr, which keeps the report on stdout free of messages.
    if (decoder.rejected() > 0)
        std::fprintf(stderr, "sona: %s: %zu of %zu packets rejected (%s)\n", in.c_str(),
                     decoder.rejected(), encoder.result().packets,
                     decoder.rejection_reasons().c_str());

    const EncodeResult &e = encoder.result();
    const double seconds = static_cast<double>(input_samples) / rate;
    // Averaged over the whole input, silent stretches included. For GSM, 50 packets in one second
    // carry 1650 payload bytes, or 13200 bit/s; with 3 header bytes each, the packet rate is
    // 14400.
    const auto bit_rate = [&](size_t bytes) {
        return seconds > 0 ? static_cast<double>(bytes) * 8 / seconds : 0.0;
    };
    const measure::Quality q = meter.finish();
    std::printf("codec: %s\n", std::string(choice.codec.name).c_str());
    std::printf("sample rate: %d samples/s\n", static_cast<int>(rate));
    std::printf("duration: %.2f s\n", seconds);
    std::printf("packets: %zu\n", e.packets);
    if (loss.percent > 0) std::printf("packets lost and concealed: %zu\n", lost_packets);
    std::printf("bit rate: %.0f bit/s\n", bit_rate(e.payload_bytes));
    std::printf("packet bit rate: %.0f bit/s\n", bit_rate(e.packet_bytes));
    std::printf("encode speed: %.1f x real time\n", real_time(seconds, e.seconds));
    // With playout the decoding happens inside the buffer's calls, so the time and the amount of
    // audio come from there.
    std::printf("decode speed: %.1f x real time\n",
                played ? real_time(played->duration(), played->seconds())
                       : real_time(decoder.duration(), decoder.seconds()));
    std::printf("delay: %d samples\n", q.delay);
    std::printf("segmental SNR: %.2f dB\n", q.segmental_snr);
    std::printf("log-spectral distance: %.2f dB\n", q.spectral_distance);
    if (played) {
        const SonaPlayoutStats &s = played->stats();
        // The delay is a sum over all emitted samples, in seconds: a sum of 320 over 8000 samples
        // is a mean of 40 ms. With nothing emitted, 0 is printed.
        const double emitted = static_cast<double>(s.jitter_buffer_emitted_count);
        std::printf("playout delay: %.1f ms\n",
                    emitted > 0 ? 1000 * s.jitter_buffer_delay / emitted : 0.0);
        std::printf("concealed samples: %lld\n", static_cast<long long>(s.concealed_samples));
    }
    // Rejected packets turn the exit status into a failure even though the output was committed.
    return decoder.rejected() == 0 ? kOk : kBadInput;
}

// The reader already delivers the output rate, so resampling happens there and the writer has
// matching rates on both sides. Without a given rate the result is at 8000 samples/s.
int run_convert(const InputOptions &input, const OutputOptions &output, const std::string &in,
                const std::string &out) {
    const int32_t rate = output.rate.value_or(kLibraryRate);
    AudioReader reader(in, input.raw_rate, rate);
    OutputFile file(out);
    AudioWriter writer(file, rate, output.format);
    // The true in the place of the quiet option turns the progress display off.
    Progress progress("converting", true);
    for_each_block(reader, 4096, progress,
                   [&](std::span<const int16_t> block) { writer.write(block, rate); });
    writer.finish();
    file.commit();
    return kOk;
}

}  // namespace sona::tool
