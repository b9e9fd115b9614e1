// Opus through the playout buffer with 10 and 20 % of its 20 ms packets
// lost at random, with and without in-band redundancy (the encoder told to
// expect 20 % loss, or nothing), both at 24000 bit/s: log-spectral distance
// in dB of the played stream against the loss-free decode (lower is
// better), and the shares of lost packets recovered from redundancy and of
// samples concealed. Arrivals are steady, 40 ms after sending.
#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <vector>

#include "quality.hpp"
#include "sona.h"
#include "support/speech.hpp"
#include "synthetic_speech.hpp"

namespace {

constexpr int kBlock = 160;

const std::vector<int16_t> &material() {
    static const std::vector<int16_t> pcm = [] {
        std::vector<int16_t> s = sona::test::espeak_speech();
        return s.empty() ? sona::measure::speech_like(8.0) : s;
    }();
    return pcm;
}

std::vector<std::vector<uint8_t>> encode(int expected_loss) {
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, SONA_CODEC_OPUS);
    sonaEncStateHint(enc, SONA_HINT_OPUS_BITRATE, 24000);
    sonaEncStateHint(enc, SONA_HINT_OPUS_EXPECTED_LOSS, expected_loss);
    const auto &pcm = material();
    std::vector<std::vector<uint8_t>> packets;
    // Only whole blocks are coded; a shorter rest at the end of the material is dropped.
    for (size_t at = 0; at + kBlock <= pcm.size(); at += kBlock) {
        std::vector<uint8_t> p(SONA_MAX_PACKET_BYTES);
        p.resize(static_cast<size_t>(sonaPacketEncode(p.data(), kBlock, pcm.data() + at,
                                                      SONA_MAX_PACKET_BYTES, nullptr, enc)));
        packets.push_back(p);
    }
    sonaDeleteEncState(enc);
    return packets;
}

// Takes the packets by value because decoding works in place, and the caller still needs its own
// copies intact for the playout run.
std::vector<int16_t> decode_all(std::vector<std::vector<uint8_t>> packets) {
    SonaDecState *dec = sonaNewDecState();
    std::vector<int16_t> out, pcm(kBlock);
    for (auto &p : packets) {
        const int n = sonaPacketDecode(p.data(), static_cast<int>(p.size()), pcm.data(), kBlock,
                                       nullptr, dec);
        out.insert(out.end(), pcm.begin(), pcm.begin() + n);
    }
    sonaDeleteDecState(dec);
    return out;
}

void OpusLoss(benchmark::State &state) {
    const int loss = static_cast<int>(state.range(0));
    const bool redundancy = state.range(1) != 0;
    const auto packets = encode(redundancy ? 20 : 0);
    const std::vector<int16_t> clean = decode_all(packets);
    double distance = 0;
    SonaPlayoutStats stats{};
    int64_t lost = 0;
    for (auto _ : state) {
        SonaDecState *dec = sonaNewDecState();
        SonaPlayout *pb = sonaNewPlayout(dec, nullptr);
        // The same seed in every run, with one draw per packet, gives runs with and without
        // redundancy the same losses. A packet lost at 10 % is also lost at 20 %, since a draw
        // below 10 is below 20 too.
        std::mt19937 rng(17);
        // The extra 8000 samples are 50 more blocks, one second, so reading goes on after the last
        // packet and the delayed end of the stream can still play out. They keep the size a
        // multiple of kBlock, so the last read fits exactly.
        std::vector<int16_t> out(packets.size() * kBlock + 8000);
        lost = 0;
        for (size_t i = 0; i * kBlock < out.size(); ++i) {
            // The clock in milliseconds, one 20 ms block a step. Block 5 is sent at 100 and put
            // with an arrival time of 140, while this step reads at 100.
            const auto t = static_cast<int64_t>(i) * 20;
            if (i < packets.size()) {
                if (static_cast<int>(rng() % 100) < loss)
                    ++lost;
                else
                    sonaPlayoutPut(pb, packets[i].data(), static_cast<int32_t>(packets[i].size()),
                                   t + 40);
            }
            sonaPlayoutGet(pb, out.data() + i * kBlock, kBlock, t);
        }
        // The statistics are copied out before the playout is deleted, and the playout goes before
        // the decoder it was built on.
        sonaPlayoutGetStats(pb, &stats);
        sonaDeletePlayout(pb);
        sonaDeleteDecState(dec);
        // The played stream lags the clean one by the buffering delay. The lag is estimated first
        // so that the distance compares the same moments of speech.
        const int delay = sona::measure::best_delay(clean, out, 4000);
        distance = sona::measure::log_spectral_distance_db(clean, out, delay);
    }
    state.counters["lsd_db"] = distance;
    // With 40 packets lost and 10 recovered this is 0.25; a run without losses reports 0 instead
    // of dividing by zero.
    state.counters["recovered"] =
        lost > 0 ? static_cast<double>(stats.packets_recovered) / static_cast<double>(lost) : 0;
    state.counters["concealed"] =
        static_cast<double>(stats.concealed_samples) /
        static_cast<double>(std::max<int64_t>(stats.total_samples_received, 1));
}

// One iteration is enough, as each starts from new states and the same seed and so repeats the
// same losses.
BENCHMARK(OpusLoss)
    ->ArgsProduct({{10, 20}, {0, 1}})
    ->ArgNames({"loss", "redundancy"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
