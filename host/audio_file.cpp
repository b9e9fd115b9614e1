#include "audio_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host_error.hpp"
#include "output_file.hpp"

namespace sona::host {
namespace {

constexpr size_t kChunkSamples = 8192;  // interleaved samples read per call

Sndfile open_input(const std::string &path, SF_INFO &info) {
    SNDFILE *f = path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE)
                             : sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw input_error(path, std::string("cannot read audio: ") + sf_strerror(nullptr));
    return Sndfile(f);
}

// Bytes of audio the header announced and the file holds, when libsndfile
// found the file shorter than its header claims (it notes both in its log).
std::optional<std::pair<long long, long long>> short_data(SNDFILE *file) {
    std::array<char, 8192> log{};
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const char *line = std::strstr(log.data(), "\ndata : ");
    long long claimed = 0, present = 0;
    if (!line || std::sscanf(line, "\ndata : %lld (should be %lld)", &claimed, &present) != 2)
        return std::nullopt;
    if (present >= claimed) return std::nullopt;
    return std::pair{claimed, present};
}

// A sample scaled to -1..1 (libsndfile's scale for every format it reads)
// as a 16-bit sample; `clipped` counts those beyond full scale, and NaN,
// which becomes 0. +1.0 itself is full scale: 32767, the nearest there is.
int16_t full_scale(double x, uint64_t &clipped) {
    if (std::isnan(x)) {
        ++clipped;
        return 0;
    }
    if (x > 1.0 || x < -1.0) ++clipped;
    return static_cast<int16_t>(std::clamp(std::nearbyint(x * 32768.0), -32768.0, 32767.0));
}

std::string lower(std::string s) {
    std::ranges::transform(s, s.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A libsndfile major format and subtype for a format name or file extension.
int format_for(const std::string &name_or_path, bool from_path) {
    std::string name = name_or_path;
    if (from_path) {
        const size_t dot = name.rfind('.');
        const size_t slash = name.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
        name = name.substr(dot + 1);
    }
    name = lower(name);
    // Names people use beside libsndfile's own extensions, with the
    // subtype they imply (0: the first that fits).
    struct Alias {
        const char *name, *extension;
        int subtype;
    };
    constexpr Alias kAliases[] = {{"ogg", "oga", 0},
                                  {"opus", "oga", SF_FORMAT_OPUS},
                                  {"aif", "aiff", 0},
                                  {"mp3", "m1a", 0},
                                  {"pcm", "raw", 0}};
    int wanted_subtype = 0;
    for (const Alias &alias : kAliases) {
        if (name != alias.name) continue;
        name = alias.extension;
        wanted_subtype = alias.subtype;
    }

    int majors = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
    for (int i = 0; i < majors; ++i) {
        SF_FORMAT_INFO major{};
        major.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
        if (name != major.extension) continue;
        // 16-bit PCM where the format holds it, else its lossy codec.
        constexpr int kSubtypes[] = {SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_MPEG_LAYER_III,
                                     SF_FORMAT_OPUS};
        for (int subtype : kSubtypes) {
            if (wanted_subtype && subtype != wanted_subtype) continue;
            SF_INFO check{};
            check.samplerate = kLibraryRate;
            check.channels = 1;
            check.format =
                major.format | subtype | (major.format == SF_FORMAT_RAW ? SF_ENDIAN_LITTLE : 0);
            if (sf_format_check(&check)) return check.format;
        }
    }
    return 0;
}

// A WAV header for a stream of unknown length, as programs that write WAV
// to pipes give it: the RIFF and data sizes at their largest.
void append_streaming_wav_header(std::vector<uint8_t> &out, int32_t rate) {
    const auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto tag = [&](const char *t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    le(0xFFFFFFFF, 4);
    tag("WAVE");
    tag("fmt ");
    le(16, 4);
    le(1, 2);  // PCM
    le(1, 2);  // mono
    le(static_cast<uint32_t>(rate), 4);
    le(static_cast<uint32_t>(rate) * 2, 4);
    le(2, 2);
    le(16, 2);
    tag("data");
    le(0xFFFFFFFF, 4);
}

}  // namespace

AudioReader::AudioReader(const std::string &path, std::optional<int32_t> raw_rate,
                         std::optional<int32_t> rate, bool live)
    : path_(path) {
    if (raw_rate) {
        info_.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
        info_.channels = 1;
        info_.samplerate = *raw_rate;
    }
    file_ = open_input(path, info_);
    if (info_.channels < 1) throw input_error(path, "no audio channels");
    if (info_.samplerate < kMinRate || info_.samplerate > kMaxRate)
        throw input_error(path, "sample rate " + std::to_string(info_.samplerate) +
                                    " samples/s is outside " + std::to_string(kMinRate) + " to " +
                                    std::to_string(kMaxRate));
    rate_ = rate.value_or(info_.samplerate);
    sf_command(file_.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    if (info_.frames > 0 && info_.frames < (sf_count_t{1} << 40))
        expected_ = static_cast<uint64_t>(info_.frames) * static_cast<uint64_t>(rate_) /
                    static_cast<uint64_t>(info_.samplerate);
    const size_t channels = static_cast<size_t>(info_.channels);
    const size_t frames = live ? static_cast<size_t>(info_.samplerate / 50)  // 20 ms
                               : std::max<size_t>(1, kChunkSamples / channels);
    chunk_.resize(frames * channels);
    if (info_.samplerate != rate_) resampler_.emplace(info_.samplerate, rate_);
}

// Reads one chunk, mixes each frame's channels down to their mean and
// resamples it; false at the end of the input.
bool AudioReader::refill() {
    ready_.clear();
    ready_at_ = 0;
    if (ended_) return false;
    const auto channels = static_cast<size_t>(info_.channels);
    const sf_count_t frames = sf_readf_double(file_.get(), chunk_.data(),
                                              static_cast<sf_count_t>(chunk_.size() / channels));
    if (frames <= 0) {
        if (sf_error(file_.get()) != SF_ERR_NO_ERROR)
            throw input_error(path_, std::string("cannot read audio: ") + sf_strerror(file_.get()));
        ended_ = true;
        warn_if_short();
        warn_if_clipped();
        if (resampler_) resampler_->process({}, ready_);
        return !ready_.empty();
    }
    frames_read_ += static_cast<uint64_t>(frames);
    mono_.resize(static_cast<size_t>(frames));
    for (size_t f = 0; f < mono_.size(); ++f) {
        double sum = 0;
        for (size_t c = 0; c < channels; ++c) sum += chunk_[f * channels + c];
        mono_[f] = full_scale(sum / static_cast<double>(channels), clipped_);
    }
    if (resampler_)
        resampler_->process(mono_, ready_);
    else
        ready_.swap(mono_);
    return true;
}

size_t AudioReader::read(std::span<int16_t> out) {
    return fill_from(out, ready_, ready_at_, [this] { return refill(); });
}

void AudioReader::warn_if_short() const {
    // A file: libsndfile has measured it against its header. A pipe: the
    // header's count is all there is to compare with, unless it is the
    // largest size, which stands for "unknown".
    if (const auto bytes = short_data(file_.get())) {
        std::fprintf(
            stderr,
            "sona: %s: warning: the header announces %lld bytes of audio, the file holds %lld\n",
            path_.c_str(), bytes->first, bytes->second);
    } else if (info_.frames > 0 && static_cast<uint64_t>(info_.frames) > frames_read_ &&
               static_cast<uint64_t>(info_.frames) * static_cast<uint64_t>(info_.channels) * 2 <
                   0xFFFFFFF0) {
        std::fprintf(
            stderr,
            "sona: %s: warning: the header announces %lld frames of audio, the input held %llu\n",
            path_.c_str(), static_cast<long long>(info_.frames),
            static_cast<unsigned long long>(frames_read_));
    }
}

void AudioReader::warn_if_clipped() const {
    if (clipped_ == 0) return;
    std::fprintf(stderr, "sona: %s: warning: %llu samples beyond full scale were clipped\n",
                 path_.c_str(), static_cast<unsigned long long>(clipped_));
}

AudioWriter::AudioWriter(OutputFile &out, std::optional<int32_t> rate, const std::string &format)
    : out_(out), rate_(rate) {
    const bool from_path = format.empty() && !out.is_stdout();
    sf_format_ = format_for(format.empty() ? (from_path ? out.path() : "wav") : format, from_path);
    if (!sf_format_)
        throw argument_error(
            from_path ? "cannot tell the audio format of '" + out.path() +
                            "' from its name: name one with --format (wav, flac, ogg, raw, ...)"
                      : "unknown audio format '" + format + "' (wav, flac, ogg, raw, ...)");
}

// Starts the file at the output's rate, once it is known.
void AudioWriter::open(int32_t rate) {
    rate_ = rate;
    // libsndfile writes WAV only where it can go back to fill in the sizes.
    if ((sf_format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && !out_.seekable()) {
        wav_stream_ = true;
        append_streaming_wav_header(bytes_, rate);
        out_.write(bytes_);
        return;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = sf_format_;
    file_.reset(sf_open_fd(out_.descriptor(), SFM_WRITE, &info, SF_FALSE));
    if (!file_)
        throw input_error(out_.path(), std::string("cannot write: ") + sf_strerror(nullptr));
}

void AudioWriter::put(std::span<const int16_t> samples) {
    if (samples.empty()) return;
    if (wav_stream_) {
        bytes_.clear();
        for (int16_t s : samples) {
            const auto u = static_cast<uint16_t>(s);
            bytes_.push_back(static_cast<uint8_t>(u & 0xFF));
            bytes_.push_back(static_cast<uint8_t>(u >> 8));
        }
        out_.write(bytes_);
        return;
    }
    const auto n = static_cast<sf_count_t>(samples.size());
    if (sf_write_short(file_.get(), samples.data(), n) != n)
        throw input_error(out_.path(), std::string("cannot write: ") + sf_strerror(file_.get()));
}

// Writes what the resampler of the last input rate holds back.
void AudioWriter::flush_resampler() {
    if (!resampler_) return;
    resampled_.clear();
    resampler_->process({}, resampled_);
    put(resampled_);
    resampler_.reset();
}

void AudioWriter::write(std::span<const int16_t> samples, int32_t rate) {
    if (samples.empty()) return;
    if (!wav_stream_ && !file_) open(rate_.value_or(rate));
    if (rate != in_rate_) {
        flush_resampler();
        in_rate_ = rate;
        if (rate != *rate_) resampler_.emplace(rate, *rate_);
    }
    if (!resampler_) return put(samples);
    resampled_.clear();
    resampler_->process(samples, resampled_);
    put(resampled_);
}

void AudioWriter::finish() {
    if (!wav_stream_ && !file_) open(rate_.value_or(kLibraryRate));
    flush_resampler();
    if (file_) {
        sf_write_sync(file_.get());
        if (sf_error(file_.get()) != SF_ERR_NO_ERROR)
            throw input_error(out_.path(),
                              std::string("cannot write: ") + sf_strerror(file_.get()));
        if (sf_close(file_.release()) != 0) throw input_error(out_.path(), "cannot write");
    }
}

}  // namespace sona::host
