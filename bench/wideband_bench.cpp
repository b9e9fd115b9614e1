// Wideband Opus (24000 bit/s) and G.722 (64000 bit/s) on espeak-ng speech at
// 16000 samples/s, through Sona's packet layer next to libopus and spandsp
// called directly with the same settings, and next to narrowband codecs fed
// the speech resampled to 8000 samples/s and back.
//
// Quality/<codec>/<path>: log-spectral distance in dB against the input, at
// 16000 samples/s (lsd_db) and over the bins from 4 kHz up (lsd_4k_db),
// each at the delay the codec adds.
// Encode/<codec>/<path> and Decode/<codec>/<path>: one 20 ms packet per
// iteration, for callgrind; bench/wideband_report.py prints both sets of
// figures and the instructions per packet of each path.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codecs/g722/spandsp_g722.hpp"
#include "quality.hpp"
#include "resampler.hpp"
#include "sona.h"
#include "support/speech.hpp"
#include "synthetic_speech.hpp"

namespace {

constexpr int32_t kRate = 16000;
constexpr int32_t kBlock = kRate / 50;  // 20 ms
constexpr int32_t kOpusBitRate = 24000;
constexpr int32_t kG722BitRate = 64000;
constexpr int32_t kRoom = 4000;  // bytes: more than any 20 ms packet here
constexpr double kHighBandHz = 4000;
constexpr int kPackets = 500;  // per coding benchmark: 10 s of speech

// The espeak-ng passage at 16000 samples/s (speech-like vowels without
// espeak-ng), resampled by libsoxr as the sona tool resamples its input.
const std::vector<int16_t> &speech() {
    static const std::vector<int16_t> pcm = [] {
        int32_t rate = 0;
        std::vector<int16_t> s = sona::test::espeak_samples("en-us", rate);
        if (s.empty()) return sona::host::resampled(sona::measure::speech_like(8.0), 8000, kRate);
        s = sona::host::resampled(s, rate, kRate);
        s.resize(s.size() - s.size() % kBlock);
        return s;
    }();
    return pcm;
}

// A coder of 20 ms blocks, one path of one codec: encode() makes a packet
// or payload, decode() turns it back into samples.
struct Path {
    virtual ~Path() = default;
    virtual int32_t encode(const int16_t *block, uint8_t *out) = 0;
    virtual int32_t decode(const uint8_t *packet, int32_t length, int16_t *out) = 0;
};

// Through sonaPacketEncode and sonaPacketDecode.
class SonaPath : public Path {
public:
    SonaPath(int32_t codec, int32_t block, int32_t opus_bit_rate = 0)
        : enc_(sonaNewEncState()), dec_(sonaNewDecState()), block_(block) {
        if (sonaEncStateSetCodec(enc_, codec) < 0) std::abort();
        // No sequence numbers: the decoding benchmark goes round the
        // passage, and a decoder drops what seems late.
        sonaEncStateHint(enc_, SONA_HINT_SEQUENCE, 0);
        if (opus_bit_rate > 0) sonaEncStateHint(enc_, SONA_HINT_OPUS_BITRATE, opus_bit_rate);
    }
    ~SonaPath() override {
        sonaDeleteEncState(enc_);
        sonaDeleteDecState(dec_);
    }
    int32_t encode(const int16_t *block, uint8_t *out) override {
        return sonaPacketEncode(out, block_, block, kRoom, nullptr, enc_);
    }
    int32_t decode(const uint8_t *packet, int32_t length, int16_t *out) override {
        // Decoding may work in place (a keyed packet): on a copy.
        std::copy_n(packet, length, scratch_);
        return sonaPacketDecode(scratch_, length, out, block_, nullptr, dec_);
    }

private:
    SonaEncState *enc_;
    SonaDecState *dec_;
    int32_t block_;
    uint8_t scratch_[kRoom];
};

// libopus at 16000 samples/s with the settings Sona's wideband Opus gives it.
class OpusPath : public Path {
public:
    OpusPath() {
        int error = 0;
        enc_ = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
        dec_ = opus_decoder_create(kRate, 1, &error);
        if (!enc_ || !dec_) std::abort();
        opus_encoder_ctl(enc_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
        opus_encoder_ctl(enc_, OPUS_SET_BITRATE(kOpusBitRate));
        opus_encoder_ctl(enc_, OPUS_SET_PACKET_LOSS_PERC(0));
        opus_encoder_ctl(enc_, OPUS_SET_INBAND_FEC(0));
        opus_encoder_ctl(enc_, OPUS_SET_COMPLEXITY(10));
    }
    ~OpusPath() override {
        opus_encoder_destroy(enc_);
        opus_decoder_destroy(dec_);
    }
    int32_t encode(const int16_t *block, uint8_t *out) override {
        return opus_encode(enc_, block, kBlock, out, kRoom);
    }
    int32_t decode(const uint8_t *packet, int32_t length, int16_t *out) override {
        return opus_decode(dec_, packet, length, out, kBlock, 0);
    }

private:
    OpusEncoder *enc_ = nullptr;
    OpusDecoder *dec_ = nullptr;
};

// spandsp's G.722 at 64000 bit/s, as Sona's module calls it.
class G722Path : public Path {
public:
    G722Path()
        : enc_(g722_encode_init(nullptr, kG722BitRate, 0)),
          dec_(g722_decode_init(nullptr, kG722BitRate, 0)) {}
    ~G722Path() override {
        g722_encode_free(enc_);
        g722_decode_free(dec_);
    }
    int32_t encode(const int16_t *block, uint8_t *out) override {
        return g722_encode(enc_, out, block, kBlock);
    }
    int32_t decode(const uint8_t *packet, int32_t length, int16_t *out) override {
        return g722_decode(dec_, out, packet, length);
    }

private:
    g722_encode_state_t *enc_;
    g722_decode_state_t *dec_;
};

struct Case {
    const char *codec;
    const char *path;
    std::unique_ptr<Path> (*make)();
    int32_t rate;  // the rate the path codes at: narrowband paths resample
};

template <int32_t Codec, int32_t Block, int32_t OpusBitRate = 0>
std::unique_ptr<Path> sona_path() {
    return std::make_unique<SonaPath>(Codec, Block, OpusBitRate);
}

const Case kCases[] = {
    {"opus-wb", "sona", sona_path<SONA_CODEC_OPUS_WB, kBlock, kOpusBitRate>, kRate},
    {"opus-wb", "libopus", [] { return std::unique_ptr<Path>(new OpusPath); }, kRate},
    {"g722", "sona", sona_path<SONA_CODEC_G722, kBlock>, kRate},
    {"g722", "spandsp", [] { return std::unique_ptr<Path>(new G722Path); }, kRate},
    {"opus", "narrowband", sona_path<SONA_CODEC_OPUS, 160, kOpusBitRate>, 8000},
    {"ulaw", "narrowband", sona_path<SONA_CODEC_ULAW, 160>, 8000},
    {"gsm", "narrowband", sona_path<SONA_CODEC_GSM, 160>, 8000},
};

// The whole passage coded and decoded, at 16000 samples/s.
std::vector<int16_t> code_all(const Case &c) {
    const std::vector<int16_t> in = sona::host::resampled(speech(), kRate, c.rate);
    const auto block = static_cast<size_t>(c.rate / 50);
    auto path = c.make();
    std::vector<int16_t> out(in.size() + block);
    std::vector<uint8_t> packet(kRoom);
    size_t made = 0;
    for (size_t at = 0; at + block <= in.size(); at += block) {
        const int32_t n = path->encode(in.data() + at, packet.data());
        if (n <= 0) std::abort();
        made += static_cast<size_t>(std::max(0, path->decode(packet.data(), n, out.data() + made)));
    }
    out.resize(made);
    return sona::host::resampled(out, c.rate, kRate);
}

void Quality(benchmark::State &state, const Case &c) {
    std::vector<int16_t> out;
    for (auto _ : state) out = code_all(c);
    const std::vector<int16_t> &ref = speech();
    const sona::measure::Quality q = sona::measure::measure_quality(ref, out, 1600, kRate);
    state.counters["lsd_db"] = q.spectral_distance;
    state.counters["lsd_4k_db"] =
        sona::measure::log_spectral_distance_db(ref, out, q.delay, kRate, kHighBandHz);
    state.counters["delay"] = q.delay;
}

// One 20 ms packet per iteration, round the passage.
void Encode(benchmark::State &state, const Case &c) {
    const std::vector<int16_t> &in = speech();
    auto path = c.make();
    std::vector<uint8_t> packet(kRoom);
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(path->encode(in.data() + at, packet.data()));
        at = (at + kBlock) % in.size();
    }
}

void Decode(benchmark::State &state, const Case &c) {
    const std::vector<int16_t> &in = speech();
    auto coder = c.make();
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
        std::vector<uint8_t> p(kRoom);
        p.resize(static_cast<size_t>(coder->encode(in.data() + at, p.data())));
        packets.push_back(std::move(p));
    }
    auto path = c.make();
    std::vector<int16_t> out(kBlock);
    size_t i = 0;
    for (auto _ : state) {
        const auto &p = packets[i];
        benchmark::DoNotOptimize(
            path->decode(p.data(), static_cast<int32_t>(p.size()), out.data()));
        i = (i + 1) % packets.size();
    }
}

const bool registered = [] {
    for (const Case &c : kCases) {
        const std::string name = std::string(c.codec) + "/" + c.path;
        benchmark::RegisterBenchmark(("Quality/" + name).c_str(), Quality, c)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        if (c.rate != kRate) continue;
        // A fixed count, so that callgrind's counts per packet repeat.
        benchmark::RegisterBenchmark(("Encode/" + name).c_str(), Encode, c)->Iterations(kPackets);
        benchmark::RegisterBenchmark(("Decode/" + name).c_str(), Decode, c)->Iterations(kPackets);
    }
    return true;
}();

}  // namespace
