// Loss concealment against the loss-free decode, per codec, on spoken
// speech (the same passage in five espeak-ng voices, male and female, one
// after the other; synthetic speech-like material without espeak-ng) with 5, 10,
// 15 and 20 % of the packets lost at random: sonaPacketConceal next to what a
// host does without it, silence in place of the lost packets or the last
// packet played again. The decoder state is reset on the gap where no
// concealment covered it, as packet decoding does.
//
// Measured over the whole stream, over the lost packets alone (counters
// ending in _lost) and over the first packet decoded after each loss
// (_after): segmental SNR in dB (20 ms frames, each limited to -10..60
// dB; the waveform codecs only, as vocoders do not keep the waveform) and
// log-spectral distance in dB (20 ms Hann-windowed frames, 128 bands; lower
// is better). Those frames are the packets themselves, whose window all but
// hides their edges, so the steps repetition leaves at both ends of a loss
// go unseen there; _spanning counts the log-spectral distance over each
// lost stretch in frames half a frame apart, from half a frame before it to
// half a frame after it, which straddle the joins. Over the whole stream
// the join matters too: a decoder without state (mu-law, ADPCM) decodes
// the packet after a loss exactly, which silence insertion and repetition
// keep with a step into it, while concealment corrects a step steeper than
// the packet's own ones over its first pitch period, over its first quarter
// pitch period, which the segmental SNR counts against it.
//
// The cost of one concealed packet per codec is timed as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "sona.h"
#include "support/signals.hpp"
#include "support/speech.hpp"

namespace {

constexpr int kCapacity = 4096;

const std::vector<int16_t> &material() {
    static const std::vector<int16_t> pcm = [] {
        std::vector<int16_t> s;
        for (const char *voice :
             {"en-us", "en-gb+f3", "en-us+m3", "en-gb-scotland+f4", "en-029+m7"}) {
            const std::vector<int16_t> v = sona::test::espeak_speech(12000, voice);
            s.insert(s.end(), v.begin(), v.end());
        }
        return s.empty() ? sona::test::speech_like(8.0) : s;
    }();
    return pcm;
}

int block_length(int codec) {
    SonaEncState *enc = sonaNewEncState();
    const int frame = sonaEncStateSetCodec(enc, codec);
    sonaDeleteEncState(enc);
    return frame > 0 ? frame : 160;
}

std::vector<std::vector<uint8_t>> encode(int codec) {
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, codec);
    const auto &pcm = material();
    const auto block = static_cast<size_t>(block_length(codec));
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at + block <= pcm.size(); at += block) {
        std::vector<uint8_t> p(kCapacity);
        p.resize(static_cast<size_t>(sonaPacketEncode(p.data(), static_cast<int>(block),
                                                      pcm.data() + at, kCapacity, nullptr, enc)));
        packets.push_back(p);
    }
    sonaDeleteEncState(enc);
    return packets;
}

enum class StandIn { kConceal, kSilence, kRepeat };

// The decoded stream with the lost packets replaced as `how` says.
std::vector<int16_t> play(const std::vector<std::vector<uint8_t>> &packets,
                          const std::vector<bool> &lost, StandIn how) {
    SonaDecState *dec = sonaNewDecState();
    std::vector<int16_t> out, buf(kCapacity), last;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (!lost[i]) {
            std::vector<uint8_t> p = packets[i];
            const int n = sonaPacketDecode(p.data(), static_cast<int>(p.size()), buf.data(),
                                           kCapacity, nullptr, dec);
            last.assign(buf.begin(), buf.begin() + n);
            out.insert(out.end(), last.begin(), last.end());
            continue;
        }
        switch (how) {
            case StandIn::kConceal: {
                const int n = sonaPacketConceal(buf.data(), kCapacity, dec);
                out.insert(out.end(), buf.begin(), buf.begin() + n);
                break;
            }
            case StandIn::kSilence: out.insert(out.end(), last.size(), int16_t{0}); break;
            case StandIn::kRepeat: out.insert(out.end(), last.begin(), last.end()); break;
        }
    }
    sonaDeleteDecState(dec);
    return out;
}

// Log-spectral distance in dB between two equally long signals, averaged over
// 160-sample frames that are not silent in the reference.
double log_spectral_distance(const std::vector<int16_t> &ref, const std::vector<int16_t> &test) {
    constexpr int kFrame = 160, kBands = 128;
    static const auto basis = [] {
        std::vector<std::array<double, 2>> b(static_cast<size_t>(kBands * kFrame));
        for (int k = 0; k < kBands; ++k)
            for (int n = 0; n < kFrame; ++n) {
                const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (n + 0.5) / kFrame);
                const double a = std::numbers::pi * (k + 0.5) * n / kBands;
                b[static_cast<size_t>(k * kFrame + n)] = {w * std::cos(a), w * std::sin(a)};
            }
        return b;
    }();
    const auto power_db = [&](const int16_t *x, int k) {
        double re = 0, im = 0;
        for (int n = 0; n < kFrame; ++n) {
            const auto &b = basis[static_cast<size_t>(k * kFrame + n)];
            re += x[n] * b[0];
            im += x[n] * b[1];
        }
        return 10 * std::log10(re * re + im * im + 1e4);  // a floor well below speech
    };
    double total = 0;
    int frames = 0;
    for (size_t at = 0; at + kFrame <= ref.size(); at += kFrame) {
        if (sona::test::rms(std::span(ref).subspan(at, kFrame)) < 100) continue;
        double sum = 0;
        for (int k = 0; k < kBands; ++k) {
            const double d = power_db(ref.data() + at, k) - power_db(test.data() + at, k);
            sum += d * d;
        }
        total += std::sqrt(sum / kBands);
        ++frames;
    }
    return frames ? total / frames : 0.0;
}

bool waveform_codec(int codec) {
    return codec == SONA_CODEC_ULAW || codec == SONA_CODEC_ADPCM || codec == SONA_CODEC_GSM;
}

void Quality(benchmark::State &state, int codec) {
    const auto packets = encode(codec);
    if (packets.empty() || packets[0].empty()) {
        state.SkipWithError("codec not in this build");
        return;
    }
    const int percent = static_cast<int>(state.range(0));
    std::mt19937 random(static_cast<uint32_t>(percent));
    std::bernoulli_distribution lose(percent / 100.0);
    std::vector<bool> lost(packets.size());
    for (size_t i = 8; i < lost.size(); ++i) lost[i] = lose(random);  // a clean start

    const auto block = static_cast<size_t>(block_length(codec));
    const std::vector<int16_t> clean =
        play(packets, std::vector<bool>(packets.size()), StandIn::kConceal);
    const auto lost_only = [&](const std::vector<int16_t> &x) {
        std::vector<int16_t> y;
        for (size_t i = 0; i < packets.size(); ++i)
            if (lost[i])
                y.insert(y.end(), x.begin() + static_cast<std::ptrdiff_t>(i * block),
                         x.begin() + static_cast<std::ptrdiff_t>((i + 1) * block));
        return y;
    };
    const std::vector<int16_t> clean_lost = lost_only(clean);
    // The first packet decoded after each loss.
    const auto after_only = [&](const std::vector<int16_t> &x) {
        std::vector<int16_t> y;
        for (size_t i = 1; i < packets.size(); ++i)
            if (lost[i - 1] && !lost[i])
                y.insert(y.end(), x.begin() + static_cast<std::ptrdiff_t>(i * block),
                         x.begin() + static_cast<std::ptrdiff_t>((i + 1) * block));
        return y;
    };
    const std::vector<int16_t> clean_after = after_only(clean);
    // Each lost stretch in frames half a frame apart, from half a frame
    // before it to half a frame after it.
    const auto spanning = [&](const std::vector<int16_t> &x) {
        constexpr size_t kFrame = 160, kHop = kFrame / 2;
        std::vector<int16_t> y;
        for (size_t i = 1; i < packets.size(); ++i) {
            if (!lost[i] || lost[i - 1]) continue;
            size_t end = i;
            while (end < packets.size() && lost[end]) ++end;
            for (size_t at = i * block - kHop; at + kHop <= end * block && at + kFrame <= x.size();
                 at += kHop)
                y.insert(y.end(), x.begin() + static_cast<std::ptrdiff_t>(at),
                         x.begin() + static_cast<std::ptrdiff_t>(at + kFrame));
        }
        return y;
    };
    const std::vector<int16_t> clean_spanning = spanning(clean);
    const std::array<std::pair<StandIn, const char *>, 3> ways{{{StandIn::kConceal, "conceal"},
                                                                {StandIn::kSilence, "silence"},
                                                                {StandIn::kRepeat, "repeat"}}};
    for (auto _ : state) {
        for (const auto &[how, name] : ways) {
            const std::vector<int16_t> test = play(packets, lost, how);
            const std::vector<int16_t> test_lost = lost_only(test);
            const std::string n = name;
            state.counters["lsd_" + n] = log_spectral_distance(clean, test);
            state.counters["lsd_" + n + "_lost"] = log_spectral_distance(clean_lost, test_lost);
            state.counters["lsd_" + n + "_after"] =
                log_spectral_distance(clean_after, after_only(test));
            state.counters["lsd_" + n + "_spanning"] =
                log_spectral_distance(clean_spanning, spanning(test));
            if (!waveform_codec(codec)) continue;
            state.counters["segsnr_" + n] = sona::test::segmental_snr_db(clean, test);
            state.counters["segsnr_" + n + "_lost"] =
                sona::test::segmental_snr_db(clean_lost, test_lost);
            state.counters["segsnr_" + n + "_after"] =
                sona::test::segmental_snr_db(clean_after, after_only(test));
        }
    }
    state.counters["packet_ms"] = static_cast<double>(block) / 8.0;
}

// One concealed packet after a stretch of decoded speech.
void ConcealCost(benchmark::State &state, int codec) {
    const auto packets = encode(codec);
    SonaDecState *dec = sonaNewDecState();
    std::vector<int16_t> buf(kCapacity);
    for (size_t i = 0; i < 50 && i < packets.size(); ++i) {
        std::vector<uint8_t> p = packets[i];
        sonaPacketDecode(p.data(), static_cast<int>(p.size()), buf.data(), kCapacity, nullptr, dec);
    }
    sona_state.use_sequence = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sonaPacketConceal(buf.data(), kCapacity, dec));
        std::vector<uint8_t> p = packets[50];  // ends the loss, so the next call starts one
        sonaPacketDecode(p.data(), static_cast<int>(p.size()), buf.data(), kCapacity, nullptr, dec);
    }
    sona_state.use_sequence = 1;
    sonaDeleteDecState(dec);
}

#define SONA_CONCEAL_BENCH(name, id)                                                        \
    BENCHMARK_CAPTURE(Quality, name, id)->Arg(5)->Arg(10)->Arg(15)->Arg(20)->Iterations(1); \
    BENCHMARK_CAPTURE(ConcealCost, name, id)

SONA_CONCEAL_BENCH(ulaw, SONA_CODEC_ULAW);
SONA_CONCEAL_BENCH(adpcm, SONA_CODEC_ADPCM);
SONA_CONCEAL_BENCH(gsm, SONA_CODEC_GSM);
SONA_CONCEAL_BENCH(lpc, SONA_CODEC_LPC);
SONA_CONCEAL_BENCH(lpc10, SONA_CODEC_LPC10);
SONA_CONCEAL_BENCH(vbr_lpc10, SONA_CODEC_VBR_LPC10);
SONA_CONCEAL_BENCH(openlpc_1400, SONA_CODEC_OPENLPC_1400);
SONA_CONCEAL_BENCH(openlpc_1800, SONA_CODEC_OPENLPC_1800);
SONA_CONCEAL_BENCH(celp_4500, SONA_CODEC_CELP_4500);
SONA_CONCEAL_BENCH(celp_3000, SONA_CODEC_CELP_3000);
SONA_CONCEAL_BENCH(celp_2300, SONA_CODEC_CELP_2300);

}  // namespace
