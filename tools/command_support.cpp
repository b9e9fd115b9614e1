/*
 * Turns the subcommands' parsed options into a checked codec and block, library hints and keys,
 * opens a stream file as far as its header, and turns the end of a read into messages and an exit
 * status. A new stream gets its salt, key and header fields together from new_stream; for an
 * existing one InputStream reads the header first, and stream_key takes the salt and key kind from
 * it. Problems met before decoding are thrown as errors, while finish_stream prints what it finds
 * and returns a status. An empty key stands for an unkeyed stream throughout.
 */
#include "command_support.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "audio_file.hpp"
#include "passphrase.hpp"
#include "quality.hpp"

namespace sona::tool {
namespace {

std::FILE *open_for_reading(const std::string &path) {
    if (path == "-") return stdin;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) throw input_error(path, std::string("cannot open: ") + std::strerror(errno));
    return f;
}

std::string seconds_of(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// The Opus settings are refused for other codecs, and a loss to expect is
// worth a warning where libopus's narrowband coder has no room for
// redundancy: it adds none below about 18000 bit/s (16000 at 30 % loss).
void check_opus_options(const CodecInfo &codec, const EncoderOptions &options) {
    const bool opus = codec.name.starts_with("opus");
    // The first entry fixes the element type, so the others can be bare braces. The flags are
    // tried in this order and the first one set is the one named: with both --bitrate and
    // --complexity given for another codec, the message is about --bitrate.
    for (const auto &[set, flag] : {std::pair{options.bit_rate.has_value(), "--bitrate"},
                                    {options.expected_loss.has_value(), "--expect-loss"},
                                    {options.complexity.has_value(), "--complexity"}})
        if (set && !opus)
            throw usage_error(std::string(flag) + " applies to Opus only, not to " +
                              std::string(codec.name));
    constexpr int32_t kRedundancyRate = 18000;
    // Without --bitrate the codec's own rate counts, so --expect-loss alone can bring the warning.
    // With --expect-loss 10, a rate of 16000 warns and 18000 does not; an expected loss of 0 is
    // never warned about.
    const int32_t rate = options.bit_rate.value_or(codec.bit_rate);
    if (opus && options.expected_loss.value_or(0) > 0 && rate < kRedundancyRate)
        std::fprintf(stderr,
                     "sona: warning: at %d bit/s Opus adds little or no in-band redundancy, so "
                     "--expect-loss does nothing; use --bitrate %d or more\n",
                     static_cast<int>(rate), static_cast<int>(kRedundancyRate));
}

}  // namespace

const CodecInfo &chosen_codec(const std::string &name_or_id) {
    const CodecInfo *codec = find_codec(name_or_id);
    if (!codec)
        throw usage_error("unknown codec '" + name_or_id +
                          "', or not in this build of the library (sona codecs lists them)");
    return *codec;
}

// Switches that are plain flags are sent either way, on or off. The optional values are sent only
// when given, and a quality that is none of the three words sends nothing, so the encoder keeps
// its own setting.
void apply_encoder_settings(sona::Encoder &encoder, const EncoderOptions &options) {
    if (options.quality == "high") encoder.hint(sona::Hint::quality_high);
    if (options.quality == "medium") encoder.hint(sona::Hint::quality_medium);
    if (options.quality == "low") encoder.hint(sona::Hint::quality_low);
    encoder.hint(sona::Hint::sequence, options.no_sequence ? 0 : 1);
    // Presence decides, not the value: a level of 0 still turns this on.
    encoder.hint(sona::Hint::vox, options.vox_level ? 1 : 0);
    if (options.vox_level) encoder.hint(sona::Hint::vox_level, *options.vox_level);
    if (options.hangover) encoder.hint(sona::Hint::vox_hangover, *options.hangover);
    encoder.hint(sona::Hint::silence, options.silence_packets ? 1 : 0);
    if (options.bit_rate) encoder.hint(sona::Hint::opus_bit_rate, *options.bit_rate);
    if (options.expected_loss) encoder.hint(sona::Hint::opus_expected_loss, *options.expected_loss);
    if (options.complexity) encoder.hint(sona::Hint::opus_complexity, *options.complexity);
}

void apply_decoder_settings(sona::Decoder &decoder, const DecoderOptions &options) {
    decoder.hint(sona::Hint::silence, options.comfort_noise ? 1 : 0);
    if (options.noise_level) decoder.hint(sona::Hint::noise_level, *options.noise_level);
}

sona::Key make_key(const std::string &passphrase, std::span<const uint8_t, 16> salt, KeyKind kind) {
    sona::Key key = kind == KeyKind::secure ? sona::Key::secure(passphrase.c_str(), salt)
                                            : sona::Key(passphrase.c_str(), salt);
    // Callers read an empty key as "not keyed", run_send for one, so a failed creation has to be
    // thrown here and not returned.
    if (!key) throw ToolError(kBadInput, "out of memory creating a key");
    return key;
}

// The codec is looked up first because both the Opus check and the block choice depend on it. The
// result refers to the catalog's entry and holds no copy.
Choice choose(const EncoderOptions &options) {
    const CodecInfo &codec = chosen_codec(options.codec);
    check_opus_options(codec, options);
    return {codec, choose_block(codec, options.block)};
}

// Without a pass phrase the header keeps its defaults and the key stays empty, which marks the
// stream as unkeyed.
NewStream new_stream(const CommonOptions &common) {
    NewStream s;
    if (const auto phrase = find_passphrase(common.key_file)) {
        const auto salt = sona::Salt::make();
        if (!salt) throw ToolError(kBadInput, "out of memory creating a salt");
        s.header.key_kind = common.classic_key ? KeyKind::classic : KeyKind::secure;
        s.key = make_key(*phrase, salt.bytes(), s.header.key_kind);
        s.header.keyed = true;
        // The header must carry the very salt the key was made with: a reader has only the pass
        // phrase and this salt to make the same key again.
        std::ranges::copy(salt.bytes(), s.header.salt.begin());
    }
    return s;
}

// For "-" owned_ stays null, so stdin is read but not closed with the object. The reader borrows
// the file pointer, which is why reader_ is declared after owned_: it is initialised later and
// destroyed sooner.
InputStream::InputStream(const std::string &path, bool partial)
    : path_(path),
      owned_(path == "-" ? nullptr : open_for_reading(path)),
      reader_(owned_ ? owned_.get() : stdin, partial) {
    struct stat st {};
    // Only a regular file has a size worth reporting. Standard input redirected from a file gets
    // one too, while a pipe or terminal leaves it at 0.
    if (fstat(fileno(owned_ ? owned_.get() : stdin), &st) == 0 && S_ISREG(st.st_mode))
        size_ = static_cast<uint64_t>(st.st_size);
    read_header();
}

// owned_ stays null here, so `in` is left open for the caller, and size() is 0.
InputStream::InputStream(std::FILE *in, const std::string &name) : path_(name), reader_(in, false) {
    read_header();
}

void InputStream::read_header() {
    // Relies on the reader setting its fault whenever it returns false, since the message is built
    // from it.
    if (!reader_.read_header())
        throw input_error(path_, "offset " + std::to_string(reader_.fault()->offset) + ": " +
                                     reader_.fault()->what);
}

sona::Key stream_key(const InputStream &stream, const CommonOptions &common) {
    const StreamHeader &header = stream.reader().header();
    // Returns before any pass phrase is looked for, so an unkeyed stream needs none.
    if (!header.keyed) return {};
    const auto phrase = find_or_ask_passphrase(common.key_file, stream.path());
    if (!phrase)
        throw usage_error(stream.path() + " is keyed: name a key file with --key-file or set " +
                          kPassphraseVariable);
    sona::Key key = make_key(*phrase, header.salt, header.key_kind);
    // A version 1 header is not checked against a tag, so its key is returned as made.
    if (header.version != kStreamVersion1 && !stream.reader().header_authentic(key))
        throw input_error(
            stream.path(),
            "the stream header fails its tag (a wrong pass phrase, or an altered header)");
    return key;
}

void check_unkeyed_input(const std::string &path, const std::string &what,
                         const CommonOptions &common) {
    if (!common.allow_unkeyed && find_passphrase(common.key_file))
        throw input_error(path, "the " + what +
                                    " is not keyed, but a pass phrase is given "
                                    "(--allow-unkeyed decodes it anyway)");
}

void check_stream_keying(const InputStream &stream, const CommonOptions &common) {
    const StreamHeader &header = stream.reader().header();
    if (!header.keyed) return check_unkeyed_input(stream.path(), "stream", common);
    // Both sides are booleans, so this refuses a classic stream without --classic-key and a secure
    // one with it. It goes by what the header says; stream_key is where the header's tag is
    // tested.
    if ((header.key_kind == KeyKind::classic) != common.classic_key)
        throw input_error(stream.path(), header.key_kind == KeyKind::classic
                                             ? "the stream uses the classic key mode "
                                               "(--classic-key decodes it)"
                                             : "the stream uses the secure key mode, not the "
                                               "classic one --classic-key asks for");
}

int default_max_delay(int32_t rate) {
    return static_cast<int>(measure::rate_samples(measure::kDefaultMaxDelay, rate));
}

// Rounds to the nearest sample, so a product that falls just short of a whole number does not lose
// one. The default of 14400 s gives 115200000.
uint64_t max_samples(const StreamOptions &options) {
    return static_cast<uint64_t>(std::llround(options.max_duration * kLibraryRate));
}

Status finish_stream(const InputStream &stream, const PacketDecoder *decoder, const sona::Key *key,
                     const StreamOptions &options) {
    const StreamReader &reader = stream.reader();
    const char *path = stream.path().c_str();
    const std::string recovered =
        "recovered " + std::to_string(reader.records()) + " packets" +
        (decoder ? ", " + seconds_of(decoder->duration()) : std::string());
    Status status = kOk;
    // Prints and marks the status but does not return, so one run can report both why reading
    // stopped and how many packets were rejected.
    const auto fault = [&](const std::string &message) {
        std::fprintf(stderr, "sona: %s: %s\n", path, message.c_str());
        status = kBadInput;
    };
    // The cap is tested before the reader's fault, and only one of the two is reported as the
    // reason for stopping.
    if (decoder && decoder->capped()) {
        char cap[32];
        std::snprintf(cap, sizeof cap, "%g", options.max_duration);
        fault("stopped at " + std::string(cap) + " s of decoded audio (--max-duration); read " +
              std::to_string(reader.records()) + " packets");
    } else if (reader.fault()) {
        fault("offset " + std::to_string(reader.fault()->offset) + ": " + reader.fault()->what +
              "; " + recovered);
    }
    if (decoder && decoder->rejected() > 0)
        fault(std::to_string(decoder->rejected()) + " of " + std::to_string(reader.records()) +
              " packets rejected (" + decoder->rejection_reasons() + ")");
    // The end record is judged only after an undisturbed read: a capped read stops early, and
    // rejected packets could make the sample counts differ for a reason already reported.
    if (status != kOk) return status;

    if (reader.header().version == kStreamVersion1) {
        std::fprintf(stderr,
                     "sona: %s: note: a version 1 stream has no end record: its completeness "
                     "cannot be checked\n",
                     path);
    } else if (!reader.end()) {
        // Only a partial read gets here without a fault.
        std::fprintf(stderr, "sona: %s: note: read up to the end of what is written so far; %s\n",
                     path, recovered.c_str());
    } else if (reader.header().keyed && !key) {
        // A note and not a fault: the status stays kOk, as nothing is known to be wrong.
        std::fprintf(stderr,
                     "sona: %s: note: the end record cannot be checked without the pass phrase\n",
                     path);
    } else if (key && !reader.end_authentic(*key)) {
        // The tag is tested before the count, because a count from a record that fails its tag
        // proves nothing.
        fault("the end record fails its tag (damaged, forged or a wrong pass phrase)");
    } else if (decoder && decoder->samples() != reader.end()->samples) {
        // Reached for unkeyed streams as well, where the count is what shows that packets are
        // missing or added.
        fault("the end record counts " + std::to_string(reader.end()->samples) +
              " samples, the packets decoded to " + std::to_string(decoder->samples()));
    }
    return status;
}

}  // namespace sona::tool
