#include "standard_file.hpp"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio_file.hpp"
#include "command_support.hpp"
#include "output_file.hpp"

namespace sona::tool {
namespace {

std::string extension(const std::string &path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    std::ranges::transform(e, e.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

bool is_codec2(int32_t id) { return id >= SONA_CODEC_CODEC2_3200 && id <= SONA_CODEC_CODEC2_700C; }

// The standard file of a codec, if it has one.
std::optional<FileKind> standard_kind(int32_t id) {
    if (id == SONA_CODEC_OPUS) return FileKind::ogg_opus;
    if (id == SONA_CODEC_GSM) return FileKind::gsm;
    if (id == SONA_CODEC_ULAW) return FileKind::ulaw_wav;
    if (is_codec2(id)) return FileKind::codec2;
    return std::nullopt;
}

// Each standard file's extension and its name in messages.
struct KindNames {
    FileKind kind;
    const char *extension;
    const char *name;
};
constexpr KindNames kKinds[] = {
    {FileKind::ogg_opus, "opus", ".opus file (Ogg Opus)"},
    {FileKind::gsm, "gsm", ".gsm file (raw GSM 06.10)"},
    {FileKind::codec2, "c2", ".c2 file (Codec 2)"},
    {FileKind::ulaw_wav, "wav", ".wav file (mu-law)"},
};

const KindNames *names_of(FileKind kind) {
    const auto it = std::ranges::find(kKinds, kind, &KindNames::kind);
    return it == std::end(kKinds) ? nullptr : it;
}

bool holds_ulaw_wav(const std::string &path) {
    SF_INFO info{};
    const Sndfile f(sf_open(path.c_str(), SFM_READ, &info));
    return f && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
           (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_ULAW;
}

}  // namespace

FileKind output_kind(const std::string &path) {
    if (path == "-") return FileKind::stream;
    const std::string e = extension(path);
    const auto it = std::ranges::find(kKinds, e, &KindNames::extension);
    return it == std::end(kKinds) ? FileKind::stream : it->kind;
}

std::optional<FileKind> standard_input_kind(const std::string &path) {
    if (path == "-") return std::nullopt;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;  // the reader that opens it tells why
    std::array<uint8_t, 64> head{};
    const size_t n = std::fread(head.data(), 1, head.size(), f);
    std::fclose(f);
    const auto starts = [&](size_t at, const char *magic) {
        const size_t length = std::strlen(magic);
        return at + length <= n && std::memcmp(head.data() + at, magic, length) == 0;
    };
    // An Ogg page's header is 27 bytes and its segment table; the first
    // packet of an Ogg Opus stream is OpusHead.
    if (starts(0, "OggS") && n > 27 && starts(27 + size_t{head[26]}, "OpusHead"))
        return FileKind::ogg_opus;
    if (starts(0, "\xc0\xde\xc2")) return FileKind::codec2;
    if (starts(0, "RIFF") && starts(8, "WAVE"))
        return holds_ulaw_wav(path) ? std::optional(FileKind::ulaw_wav) : std::nullopt;
    if (extension(path) == "gsm") return FileKind::gsm;
    return std::nullopt;
}

std::string kind_name(FileKind kind) {
    const KindNames *names = names_of(kind);
    return names ? names->name : ".sona packet stream";
}

void check_codec_fits(FileKind kind, const CodecInfo &codec) {
    const auto own = standard_kind(codec.id);
    if (own == kind) return;
    const std::string name(codec.name);
    throw usage_error(
        "a " + kind_name(kind) + " cannot hold " + name + ": " +
        (own ? name + " goes into a ." + names_of(*own)->extension + " file or a .sona stream"
             : name + " has no standard file, so it goes into a .sona packet stream"));
}

std::unique_ptr<PacketWriter> make_packet_writer(FileKind kind, OutputFile &out,
                                                 const CodecInfo &codec) {
    check_codec_fits(kind, codec);
    switch (kind) {
        case FileKind::ogg_opus: return make_ogg_opus_writer(out, codec);
        case FileKind::ulaw_wav: return make_ulaw_wav_writer(out);
        case FileKind::gsm:
        case FileKind::codec2: return make_frame_file_writer(kind, out, codec);
        case FileKind::stream: break;
    }
    throw usage_error("a packet stream is not a standard file");
}

std::unique_ptr<PacketSource> open_packet_source(FileKind kind, const std::string &path) {
    switch (kind) {
        case FileKind::ogg_opus: return open_ogg_opus(path);
        case FileKind::ulaw_wav: return open_ulaw_wav(path);
        case FileKind::gsm:
        case FileKind::codec2: return open_frame_file(kind, path);
        case FileKind::stream: break;
    }
    throw usage_error("a packet stream is not a standard file");
}

std::span<const uint8_t> PacketSource::packet(std::span<const uint8_t> payload) {
    packet_.resize(payload.size() + 1);
    packet_[0] = static_cast<uint8_t>(codec_);
    std::ranges::copy(payload, packet_.begin() + 1);
    ++packets_;
    payload_bytes_ += payload.size();
    return packet_;
}

StandardFileAudio::StandardFileAudio(FileKind kind, const std::string &path, uint64_t max_samples,
                                     const DecoderOptions *options)
    : path_(path), source_(open_packet_source(kind, path)), decoder_(nullptr, max_samples) {
    if (options) apply_decoder_settings(decoder_.state(), *options);
}

int32_t StandardFileAudio::rate() const {
    const CodecInfo *codec = codec_by_id(source_->codec());
    return codec ? codec->sample_rate : kLibraryRate;
}

std::span<const int16_t> StandardFileAudio::trim(std::span<const int16_t> decoded) {
    const uint64_t begin = source_->leading_samples();
    const uint64_t end = source_->audio_samples() ? begin + *source_->audio_samples() : UINT64_MAX;
    const uint64_t from = std::clamp(position_, begin, end);
    const uint64_t to = std::clamp(position_ + decoded.size(), begin, end);
    const auto kept = decoded.subspan(from - position_, to - from);
    position_ += decoded.size();
    return kept;
}

bool StandardFileAudio::refill() {
    while (pending_.empty()) {
        if (decoder_.capped()) return false;
        const auto packet = source_->next();
        if (!packet) return false;
        pending_ = trim(decoder_.decode(*packet));
    }
    if (const double gain = source_->gain(); gain != 1.0) {
        scaled_.resize(pending_.size());
        std::ranges::transform(pending_, scaled_.begin(), [&](int16_t s) {
            return static_cast<int16_t>(
                std::clamp(std::lround(s * gain), long{INT16_MIN}, long{INT16_MAX}));
        });
        pending_ = scaled_;
    }
    return true;
}

size_t StandardFileAudio::read(std::span<int16_t> out) {
    size_t done = 0;
    while (done < out.size() && (!pending_.empty() || refill())) {
        const size_t n = std::min(out.size() - done, pending_.size());
        std::ranges::copy(pending_.first(n), out.begin() + static_cast<std::ptrdiff_t>(done));
        pending_ = pending_.subspan(n);
        done += n;
    }
    samples_ += done;
    return done;
}

Status finish_standard_file(const StandardFileAudio &audio, const StreamOptions &options) {
    const PacketSource &source = audio.source();
    const PacketDecoder &decoder = audio.decoder();
    Status status = kOk;
    const auto fault = [&](const std::string &message) {
        std::fprintf(stderr, "sona: %s: %s\n", audio.path().c_str(), message.c_str());
        status = kBadInput;
    };
    if (decoder.capped()) {
        char cap[32];
        std::snprintf(cap, sizeof cap, "%g", options.max_duration);
        fault("stopped at " + std::string(cap) + " s of decoded audio (--max-duration); read " +
              std::to_string(source.packets()) + " packets");
    } else if (source.fault()) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f s",
                      static_cast<double>(audio.samples()) / audio.rate());
        fault("offset " + std::to_string(source.fault()->offset) + ": " + source.fault()->what +
              "; recovered " + std::to_string(source.packets()) + " packets, " + seconds);
    }
    if (decoder.rejected() > 0)
        fault(std::to_string(decoder.rejected()) + " of " + std::to_string(source.packets()) +
              " packets rejected (" + decoder.rejection_reasons() + ")");
    return status;
}

}  // namespace sona::tool
