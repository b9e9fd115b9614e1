// The playout buffer over the scripted network traces and the plain network
// shapes, next to speexdsp's adaptive jitter buffer on the same traces when
// it is available. Per trace and buffer: concealed_% (output concealed for
// any cause: lost, discarded late or waited for, from the first packet
// played to the last), late_% (packets discarded as too late, of those
// sent), removed and inserted (samples taken out of or added to received
// audio to change the delay), mean_ms and p95_ms (time the played audio
// waited in the buffer, per sample) and R (the E-model's rating for mu-law
// at that concealment and a mouth-to-ear delay of one packet, the mean
// network delay and mean_ms). Both run at a 20 ms playback clock with 20 ms
// packets. SONA_TRACE_SEED=N draws the traces with another seed than the
// tests' (1), so the figures can be taken on traces nothing was tuned on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "robustness_support.hpp"
#include "support/network_sim.hpp"
#include "support/signals.hpp"

#if SONA_BENCH_SPEEXDSP
#include <speex/speex_jitter.h>
#endif

namespace {

using sona::test::Outcome;
using sona::test::Trace;

const std::vector<Trace> &traces() {
    static const auto t = [] {
        const char *seed_text = std::getenv("SONA_TRACE_SEED");
        const auto seed =
            static_cast<uint32_t>(seed_text ? std::strtoul(seed_text, nullptr, 10) : 1);
        auto all = sona::test::scripted_traces(seed);
        for (auto &shape : sona::test::network_shapes(seed)) all.push_back(std::move(shape));
        return all;
    }();
    return t;
}

const std::vector<std::vector<uint8_t>> &packets() {
    static const auto p =
        sona::test::encode_blocks(sona::test::speech_like(61.0), SONA_CODEC_ULAW, nullptr);
    return p;
}

void report(benchmark::State &state, const Outcome &o) {
    state.counters["concealed_%"] = 100 * o.concealed_share;
    state.counters["late_%"] = 100 * o.late_share;
    state.counters["removed"] = static_cast<double>(o.removed_samples);
    state.counters["inserted"] = static_cast<double>(o.inserted_samples);
    state.counters["mean_ms"] = o.mean_delay_ms;
    state.counters["p95_ms"] = o.p95_delay_ms;
    state.counters["R"] = o.rating;
}

void sona_playout(benchmark::State &state, const Trace *trace) {
    Outcome o;
    for (auto _ : state) o = sona::test::run_playout(*trace, packets(), nullptr);
    report(state, o);
}

#if SONA_BENCH_SPEEXDSP
// speexdsp's buffer as its documentation drives it: packets put in with
// their timestamps (160 per packet) as they arrive, one get of 160 and one
// tick per 20 ms. A get without a packet is concealed by the host; stream
// positions skipped without one are removed audio, insertions added audio.
Outcome speex_run(const Trace &trace) {
    const auto &p = packets();
    std::vector<int64_t> arrival(static_cast<size_t>(trace.sent), -1);
    std::vector<std::pair<double, double>> delays;
    JitterBuffer *jb = jitter_buffer_init(sona::test::kPacketSamples);
    char buffer[2048];
    size_t next = 0;
    int64_t played = 0, missing = 0, inserted = 0, ticks_to_last = 0, missing_to_last = 0;
    int64_t inserted_to_last = 0, first_index = -1, last_index = -1;
    const int64_t end = trace.arrivals.back().arrival_ms + 1000;
    for (int64_t now = 0; now <= end; now += sona::test::kPacketMs) {
        for (; next < trace.arrivals.size() && trace.arrivals[next].arrival_ms <= now; ++next) {
            const auto &a = trace.arrivals[next];
            auto &bytes = p[static_cast<size_t>(a.index)];
            JitterBufferPacket in{};
            in.data = reinterpret_cast<char *>(const_cast<uint8_t *>(bytes.data()));
            in.len = static_cast<spx_uint32_t>(bytes.size());
            in.timestamp = static_cast<spx_uint32_t>(a.index * sona::test::kPacketSamples);
            in.span = sona::test::kPacketSamples;
            in.sequence = static_cast<spx_uint16_t>(a.index);
            in.user_data = static_cast<spx_uint32_t>(a.index);
            arrival[static_cast<size_t>(a.index)] = a.arrival_ms;
            jitter_buffer_put(jb, &in);
        }
        JitterBufferPacket out{};
        out.data = buffer;
        out.len = sizeof buffer;
        const int got = jitter_buffer_get(jb, &out, sona::test::kPacketSamples, nullptr);
        if (got == JITTER_BUFFER_OK) {
            ++played;
            delays.emplace_back(static_cast<double>(now - arrival[out.user_data]),
                                sona::test::kPacketSamples);
            if (first_index < 0) first_index = out.user_data;
            last_index = out.user_data;
            ticks_to_last = played + missing;
            missing_to_last = missing;
            inserted_to_last = inserted;
        } else if (played > 0) {
            ++missing;
            if (got == JITTER_BUFFER_INSERTION) ++inserted;
        }
        jitter_buffer_tick(jb);
    }
    jitter_buffer_destroy(jb);
    Outcome o;
    o.late_share =
        static_cast<double>(static_cast<int64_t>(trace.arrivals.size()) - played) / trace.sent;
    o.concealed_share = ticks_to_last > 0 ? static_cast<double>(missing_to_last) /
                                                static_cast<double>(ticks_to_last)
                                          : 0;
    // Each played or concealed (not inserted) tick stands for one position.
    const int64_t positions = last_index - first_index + 1;
    o.removed_samples =
        std::max<int64_t>(0, (positions - played - (missing_to_last - inserted_to_last)) *
                                 sona::test::kPacketSamples);
    o.inserted_samples = inserted_to_last * sona::test::kPacketSamples;
    sona::test::delay_figures(std::move(delays), o);
    sona::test::rate_call(trace, o);
    return o;
}

void speex_jitter(benchmark::State &state, const Trace *trace) {
    Outcome o;
    for (auto _ : state) o = speex_run(*trace);
    report(state, o);
}
#endif

const bool registered = [] {
    for (const auto &t : traces()) {
        benchmark::RegisterBenchmark(("playout/sona/" + t.name).c_str(), sona_playout, &t)
            ->Unit(benchmark::kMillisecond);
#if SONA_BENCH_SPEEXDSP
        benchmark::RegisterBenchmark(("playout/speexdsp/" + t.name).c_str(), speex_jitter, &t)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    return true;
}();

// The same traces through a buffer at 16000 samples/s fed 20 ms packets of
// a wideband codec (G.722, or wideband Opus in a build without it), the
// speech brought to 16000 samples/s: its rows, playout/sona-16k/<trace>,
// should match the 8000 samples/s ones (removed and inserted count samples
// at 16000 samples/s).
int wideband_codec() {
    for (int codec : {SONA_CODEC_G722, SONA_CODEC_OPUS_WB})
        if (sonaCodecInfo(codec, nullptr)) return codec;
    return 0;
}

const std::vector<std::vector<uint8_t>> &wideband_packets() {
    static const auto p = [] {
        const int codec = wideband_codec();
        return sona::test::encode_blocks(
            sona::test::at_codec_rate(sona::test::speech_like(61.0), codec), codec, nullptr);
    }();
    return p;
}

void sona_playout_wideband(benchmark::State &state, const Trace *trace) {
    Outcome o;
    for (auto _ : state)
        o = sona::test::run_playout(*trace, wideband_packets(), nullptr, nullptr, nullptr, 16000);
    report(state, o);
}

const bool registered_wideband = [] {
    if (!wideband_codec()) return false;
    for (const auto &t : traces())
        benchmark::RegisterBenchmark(("playout/sona-16k/" + t.name).c_str(), sona_playout_wideband,
                                     &t)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
