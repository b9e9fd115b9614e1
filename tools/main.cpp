// sona: encode, decode and inspect Sona packet streams, and compare codecs.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <optional>

#include "audio_file.hpp"
#include "commands.hpp"
#include "output_file.hpp"
#include "quality.hpp"
#include "sona.h"
#include "tool_error.hpp"

namespace {

using namespace sona::tool;

// --max-delay: 2 s at the highest rate measured at; the meter cuts it to
// 2 s at the rate it measures at.
constexpr int kMaxDelayOption = 96000;

// The options store straight into the caller's struct while main's app.parse runs. Encode,
// roundtrip and send all hand in the same object, which works because one run accepts exactly one
// subcommand.
void add_encoder_options(CLI::App &cmd, EncoderOptions &o) {
    cmd.add_option("-c,--codec", o.codec, "Codec name (see 'sona codecs') or id")->required();
    cmd.add_option("--quality", o.quality, "Search effort of GSM and CELP")
        ->check(CLI::IsMember({"high", "medium", "low"}));
    // The returned option is kept so that --hangover and --silence-packets can name it in needs():
    // either of them without --vox is a parse error.
    auto *vox = cmd.add_option("--vox", o.vox_level,
                               "Voice activation at LEVEL 0..1000 (higher: more sensitive)")
                    ->check(CLI::Range(0, 1000));
    // The upper bound, 1073741824, still fits a signed 32-bit integer.
    cmd.add_option("--hangover", o.hangover,
                   "Samples that count as voice after the last loud block")
        ->check(CLI::Range(0, 1 << 30))
        ->needs(vox);
    cmd.add_flag("--silence-packets", o.silence_packets, "Send silence packets for silent blocks")
        ->needs(vox);
    cmd.add_flag("--no-sequence", o.no_sequence, "Packets without sequence numbers");
    cmd.add_option("--block", o.block,
                   "Samples per packet (default: one frame, 160 for mu-law and ADPCM)");
    cmd.add_option("--bitrate", o.bit_rate, "Opus bit rate in bit/s (default 12000)")
        ->check(CLI::Range(6000, 40000));
    cmd.add_option("--expect-loss", o.expected_loss,
                   "Opus in-band redundancy for this packet loss in percent (needs about "
                   "18000 bit/s)")
        ->check(CLI::Range(0, 30));
    cmd.add_option("--complexity", o.complexity, "Opus encoder effort 0..10 (default 10)")
        ->check(CLI::Range(0, 10));
}

// --noise-level needs --comfort-noise, so a level given alone is refused by the parser instead of
// being ignored.
void add_decoder_options(CLI::App &cmd, DecoderOptions &o) {
    auto *noise =
        cmd.add_flag("--comfort-noise", o.comfort_noise, "Fill silence packets with comfort noise");
    cmd.add_option("--noise-level", o.noise_level, "Comfort-noise LEVEL 0..1000")
        ->check(CLI::Range(0, 1000))
        ->needs(noise);
}

// kMinRate and kMaxRate also bound --rate in add_output_options, so a rate accepted for headerless
// input is accepted for the output too.
void add_input_options(CLI::App &cmd, InputOptions &o) {
    cmd.add_option("--raw", o.raw_rate,
                   "Audio input is headerless 16-bit little-endian mono PCM at RATE samples/s")
        ->check(CLI::Range(kMinRate, kMaxRate));
}

void add_output_options(CLI::App &cmd, OutputOptions &o) {
    cmd.add_option("--rate", o.rate,
                   "Sample rate of the audio output (default: the codec's, 8000 samples/s for "
                   "convert)")
        ->check(CLI::Range(kMinRate, kMaxRate));
    cmd.add_option(
        "--format", o.format,
        "Audio output format: wav, flac, ogg, raw, ... (default: from the file name; wav for -)");
}

void add_stream_options(CLI::App &cmd, StreamOptions &o) {
    cmd.add_flag("--partial", o.partial,
                 "The stream is a capture still being written: read it up to where it is");
    // PositiveNumber refuses zero as well as negative values, so 0 cannot be used to mean "no
    // limit".
    cmd.add_option("--max-duration", o.max_duration,
                   "Decode at most SECONDS of audio (default 14400)")
        ->check(CLI::PositiveNumber);
}

// The range is given in floating point, so a fraction such as 12.5 passes the check. Roundtrip and
// send both use this, each with a LossOptions of its own.
void add_loss_options(CLI::App &cmd, LossOptions &o) {
    cmd.add_option("--loss", o.percent,
                   "Packets lost at random, in percent; the decoder conceals them")
        ->check(CLI::Range(0.0, 100.0));
    cmd.add_option("--seed", o.seed, "Seed of the random faults (default 1)");
}

// Only commands that read or write packets call this; codecs, compare, bench and convert have no
// key options. --allow-unkeyed is left out because encode, send and the other callers would get it
// too: decode and receive add it themselves.
void add_key_option(CLI::App &cmd, CommonOptions &o) {
    cmd.add_option(
        "--key-file", o.key_file,
        "File holding the pass phrase for encrypted, authenticated packets (else SONA_PASSPHRASE)");
    cmd.add_flag("--classic-key", o.classic_key,
                 "Use the classic key mode (Blowfish, 4-byte signatures) for peers that need it; "
                 "it does not hold against a listener");
}

// Both ends of an RTP stream share --rtp and --sdp, with the help text chosen by `sending`. The
// needs() calls form a chain: --srtp-suite asks for --srtp, which asks for --rtp, so a suite is
// accepted only when all three are given.
void add_rtp_options(CLI::App &cmd, RtpOptions &o, bool sending) {
    auto *rtp = cmd.add_flag("--rtp", o.enabled,
                             sending ? "Send RTP (or SRTP) packets, for peers that speak RTP"
                                     : "Receive RTP (or SRTP) packets from a peer that speaks RTP");
    cmd.add_option("--sdp", o.sdp,
                   sending ? "Write an SDP file describing the stream, or - for standard output"
                           : "The SDP file describing the stream (payload types, SRTP key)")
        ->needs(rtp);
    // A receiver stops here: it has no switch for SRTP, as its key comes in with the SDP file.
    if (!sending) return;
    auto *srtp =
        cmd.add_flag("--srtp", o.srtp, "Protect the packets with SRTP; the key goes into the SDP")
            ->needs(rtp);
    cmd.add_option("--srtp-suite", o.suite,
                   "SRTP suite: AES_CM_128_HMAC_SHA1_80 (default), AES_CM_128_HMAC_SHA1_32, "
                   "AEAD_AES_128_GCM")
        ->needs(srtp);
}

// " (see sona COMMAND --help)" for the command of the arguments.
std::string help_hint(CLI::App &app, int argc, char **argv) {
    // With a filter, get_subcommands searches every registered subcommand, not just the parsed
    // ones, so the hint also works after a failed parse. Only argv[1] is looked at: "sona encode
    // --bad" points to "sona encode --help", while "sona -q encode --bad" gets the general hint.
    if (argc > 1 &&
        !app.get_subcommands([&](CLI::App *c) { return c->get_name() == argv[1]; }).empty())
        return std::string(" (see sona ") + argv[1] + " --help)";
    return " (see sona --help)";
}

}  // namespace

// Works in two stages. Parsing fills the locals below and fires the callback of the chosen
// subcommand, which only stores a closure in `run`; the work starts when `run` is called at the
// end. The closures hold references to these locals, so the variables they use must be declared at
// this level and not in a narrower scope.
int main(int argc, char **argv) {
    CLI::App app{
        "Sona voice codecs: encode, decode and inspect packet streams, and compare codecs.\n"
        "Files named - are standard input or output.\n"
        "Exit status: 0 success, 1 usage error, 2 unreadable, invalid or incomplete input."};
    app.require_subcommand(1);
    // Lets an option of the main program follow the subcommand, as in "sona encode -q ...".
    // Subcommands inherit the setting when they are created, so it has to be made before the first
    // add_subcommand.
    app.fallthrough();
    app.set_version_flag(
        "--version", std::string("sona ") + SONA_TOOL_VERSION + " (library " + sonaVersion() + ")");
    CommonOptions common;
    app.add_flag("-q,--quiet", common.quiet, "No progress on stderr");

    EncoderOptions enc;
    DecoderOptions dec;
    InputOptions input;
    OutputOptions output;
    StreamOptions stream;
    // Several subcommands bind their file arguments to the same strings. Only the chosen
    // subcommand fills them, so they do not get in each other's way.
    std::string in, out, ref, test;
    // Empty when --max-delay is absent, which lets the commands tell the default from an explicit
    // 0, a value the range permits.
    std::optional<int> max_delay;
    std::optional<int32_t> measure_rate;
    LossOptions loss;
    bool names_only = false;
    double seconds = 4.0;
    // Stays empty until a subcommand's callback assigns it.
    std::function<int()> run;

    auto *codecs = app.add_subcommand(
        "codecs", "List the codecs, their frames and bit rates, and which are available");
    codecs->add_flag("--names", names_only, "Only the names of the available codecs, one per line");
    // The callback fires inside app.parse, so it does not do the work itself: errors of the
    // command then reach the handlers around run() and not the one for parse errors. The other
    // subcommands follow the same pattern.
    codecs->callback([&] { run = [&] { return run_codecs(names_only); }; });

    auto *encode =
        app.add_subcommand("encode", "Encode an audio file into a packet stream (.sona)");
    add_encoder_options(*encode, enc);
    add_input_options(*encode, input);
    add_key_option(*encode, common);
    // Positional arguments are filled in the order they are added, so "in" has to be registered
    // before "out".
    encode->add_option("in", in, "Audio file (WAV, FLAC, ... any rate and channels), or -")
        ->required();
    encode->add_option("out", out, "Packet stream file to write, or -")->required();
    encode->callback([&] { run = [&] { return run_encode(enc, common, input, in, out); }; });

    auto *decode = app.add_subcommand("decode", "Decode a packet stream into an audio file");
    add_decoder_options(*decode, dec);
    add_output_options(*decode, output);
    add_stream_options(*decode, stream);
    add_key_option(*decode, common);
    decode->add_flag("--allow-unkeyed", common.allow_unkeyed,
                     "Decode a stream that is not keyed though a pass phrase is given");
    decode->add_option("in", in, "Packet stream file, or -")->required();
    decode->add_option("out", out, "Audio file to write, or -")->required();
    decode->callback(
        [&] { run = [&] { return run_decode(dec, common, stream, output, in, out); }; });

    auto *roundtrip =
        app.add_subcommand("roundtrip", "Encode and decode in one step and measure the quality");
    add_encoder_options(*roundtrip, enc);
    add_decoder_options(*roundtrip, dec);
    add_input_options(*roundtrip, input);
    add_output_options(*roundtrip, output);
    add_key_option(*roundtrip, common);
    // The parser cannot know the codec's rate, so it applies one fixed bound. At 8000 samples/s, 2
    // s is 16000 samples, yet values up to 96000 get past this check.
    roundtrip
        ->add_option("--max-delay", max_delay,
                     "Longest codec delay searched, in samples at the codec's rate (default: "
                     "200 ms; at most 2 s)")
        ->check(CLI::Range(0, kMaxDelayOption));
    add_loss_options(*roundtrip, loss);
    // Stored in LossOptions but registered here and not in add_loss_options, since send shares
    // that function and offers no --playout.
    roundtrip->add_flag("--playout", loss.playout,
                        "Play the packets out through a playout buffer, each arriving as its block "
                        "is captured; it conceals the lost ones and adds its delay");
    roundtrip->add_option("in", in, "Audio file, or -")->required();
    roundtrip->add_option("out", out, "Audio file to write, or -")->required();
    roundtrip->callback([&] {
        run = [&] {
            return run_roundtrip(enc, dec, common, input, output, loss, max_delay, in, out);
        };
    });

    auto *compare = app.add_subcommand(
        "compare",
        "Delay-aligned segmental SNR and log-spectral distance, following a changing delay");
    compare
        ->add_option("--max-delay", max_delay,
                     "Longest delay of test behind or ahead of ref searched, in samples at the "
                     "measuring rate (default: 200 ms; at most 2 s)")
        ->check(CLI::Range(0, kMaxDelayOption));
    // The upper bound is tied to kMaxDelayOption: 2 s at 48000 samples/s is 96000 samples. Raising
    // one calls for raising the other. Without the option measure_rate stays empty, and
    // run_compare is left to choose the rate.
    compare
        ->add_option("--rate", measure_rate,
                     "Sample rate to measure at, both files resampled to it (default: the test "
                     "file's, or its codec's, within 8000 to 48000)")
        ->check(CLI::Range(8000, 48000));
    add_input_options(*compare, input);
    compare->add_option("ref", ref, "Reference audio file, or -")->required();
    compare->add_option("test", test, "Audio file to measure, or -")->required();
    compare->callback(
        [&] { run = [&] { return run_compare(input, measure_rate, ref, test, max_delay); }; });

    auto *info =
        app.add_subcommand("info", "Codecs, packets, duration and bit rate of a packet stream");
    add_stream_options(*info, stream);
    add_key_option(*info, common);
    info->add_option("in", in, "Packet stream file, or -")->required();
    info->callback([&] { run = [&] { return run_info(common, stream, in); }; });

    auto *bench = app.add_subcommand("bench", "Encode and decode speed of every available codec");
    bench->add_option("--seconds", seconds, "Length of the built-in material")
        ->check(CLI::Range(0.1, 600.0));
    bench->callback([&] { run = [&] { return run_bench(seconds, common.quiet); }; });

    // Declared beside the shared options and not inside the callback, because both the parser and
    // the stored closure refer to it later.
    SendOptions send_options;
    std::string destination;
    auto *send = app.add_subcommand(
        "send", "Send an audio file's packets over UDP in real time, with simulated faults");
    add_encoder_options(*send, enc);
    add_input_options(*send, input);
    add_key_option(*send, common);
    // Loss goes into the send options' own member, not into the `loss` variable that roundtrip
    // uses.
    add_loss_options(*send, send_options.loss);
    send->add_option("--jitter", send_options.jitter,
                     "Delay each packet by a random 0 to MS milliseconds")
        ->check(CLI::Range(0, 1000));
    add_rtp_options(*send, send_options.rtp, true);
    // The required argument comes before the optional one, so a lone argument is taken as the
    // destination.
    send->add_option("destination", destination, "HOST:PORT to send to")->required();
    send->add_option("in", in, "Audio file, or - (the default)");
    send->callback([&] {
        // The callback runs after the arguments are stored, so an empty string here means that no
        // file was named, and standard input takes its place.
        if (in.empty()) in = "-";
        run = [&] { return run_send(enc, common, input, send_options, destination, in); };
    });

    ReceiveOptions receive_options;
    uint16_t port = 0;
    auto *receive = app.add_subcommand(
        "receive", "Receive packets over UDP and play them out through a playout buffer");
    add_decoder_options(*receive, dec);
    add_output_options(*receive, output);
    add_key_option(*receive, common);
    receive->add_flag("--allow-unkeyed", common.allow_unkeyed,
                      "Take a sender that is not keyed though a pass phrase is given");
    receive->add_option("--listen", receive_options.address,
                        "Address to receive on (default: every interface)");
    // The minimum of 0.1 keeps the wait above zero, whereas --stats below accepts 0 as a setting
    // with a meaning of its own.
    receive
        ->add_option("--idle", receive_options.idle,
                     "Stop after SECONDS without a datagram (default 5)")
        ->check(CLI::Range(0.1, 86400.0));
    receive
        ->add_option("--stats", receive_options.stats,
                     "Playout statistics every SECONDS (default 5; 0: only at the end)")
        ->check(CLI::Range(0.0, 86400.0));
    add_rtp_options(*receive, receive_options.rtp, false);
    // The range fits uint16_t and shuts out 0, which a socket would take as a request for
    // whichever port is free.
    receive->add_option("port", port, "UDP port to receive on")
        ->required()
        ->check(CLI::Range(1, 65535));
    receive->add_option("out", out, "Audio file to write, or - (the default)");
    receive->callback([&] {
        // As in send, a missing file name becomes "-", here standard output.
        if (out.empty()) out = "-";
        run = [&] { return run_receive(dec, common, output, receive_options, port, out); };
    });

    auto *convert = app.add_subcommand(
        "convert", "Convert an audio file to mono 16-bit audio at 8000 samples/s, or --rate");
    add_input_options(*convert, input);
    add_output_options(*convert, output);
    convert->add_option("in", in, "Audio file, or -")->required();
    convert->add_option("out", out, "Audio file to write, or -")->required();
    convert->callback([&] { run = [&] { return run_convert(input, output, in, out); }; });

    // CLI11 would call a misspelt command a missing one.
    if (argc > 1 && argv[1][0] != '-' &&
        app.get_subcommands([&](CLI::App *c) { return c->get_name() == argv[1]; }).empty()) {
        // Reached before CLI11 sees the arguments. A first argument starting with '-' is let
        // through, since options may precede the command; a misspelt command after such an option
        // is therefore reported by the parser.
        std::fprintf(stderr, "sona: unknown command '%s' (see sona --help)\n", argv[1]);
        return kUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 also throws for --help and --version, with exit code Success. app.exit prints the
        // requested text and returns 0, so these do not end up as usage errors.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        std::fprintf(stderr, "sona: %s%s\n", e.what(), help_hint(app, argc, argv).c_str());
        return kUsage;
    }
    // Placed after parsing, so help and usage errors return without it, and before run(), where
    // the commands begin their work.
    remove_outputs_on_signals();
    try {
        // `run` is set by now, as a successful parse has chosen one subcommand and each of them
        // registers a callback that assigns it. A new subcommand must do the same: calling an
        // empty std::function throws std::bad_function_call, which is not caught here.
        return run();
    } catch (const sona::host::Error &e) {
        // A command can find a usage error that the parser could not. It then gets the same --help
        // hint as a parse error, while other failures print the message alone.
        const Status status = status_of(e);
        std::fprintf(stderr, "sona: %s%s\n", e.what(),
                     status == kUsage ? help_hint(app, argc, argv).c_str() : "");
        return status;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "sona: out of memory\n");
        return kBadInput;
    }
}
