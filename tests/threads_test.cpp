// Many calls at once: 16 threads, each with its own encoder, decoder and
// (for some) key, on different codecs, must give exactly what each gives
// running alone. Built under ThreadSanitizer by scripts/tsan.sh.
//
// What threads still share: the settings record (written here only before
// the threads start) and the C library's random generator, from which the
// OpenLPC decoder draws its noise. The library's own generators (comfort
// noise, LPC 4800 and LPC-10 noise) are per thread. OpenLPC output
// therefore depends on how the threads interleave and is compared by
// length and level only.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "robustness_support.hpp"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

using sona::test::block_length;
using sona::test::codecs_with_packets;

constexpr int kThreads = 16;
constexpr int kIterations = 4;
constexpr std::array<uint8_t, 16> kSalt = {1,  1,  2,  3,   5,   8,   13, 21,
                                           34, 55, 89, 144, 233, 121, 98, 219};

struct Call {
    int codec;
    const SonaKey *key;
};

struct Result {
    std::vector<uint8_t> packets;
    std::vector<int16_t> samples;
};

// One call: a fresh encoder and decoder pair coding `speech` kIterations
// times over, its packets and decoded samples appended in order.
Result run_call(const Call &call, const std::vector<int16_t> &speech) {
    Result r;
    SonaEncState *enc = sonaNewEncState();
    SonaDecState *dec = sonaNewDecState();
    sonaEncStateSetCodec(enc, call.codec);
    const size_t block = static_cast<size_t>(block_length(call.codec));
    std::vector<uint8_t> packet(2048);
    std::vector<int16_t> out(block);
    for (int it = 0; it < kIterations; ++it) {
        for (size_t at = 0; at + block <= speech.size(); at += block) {
            const int n =
                sonaPacketEncode(packet.data(), static_cast<int>(block), speech.data() + at,
                                 static_cast<int>(packet.size()), call.key, enc);
            if (n <= 0) continue;
            r.packets.insert(r.packets.end(), packet.begin(), packet.begin() + n);
            const int m = sonaPacketDecode(packet.data(), n, out.data(),
                                           static_cast<int>(out.size()), call.key, dec);
            r.samples.insert(r.samples.end(), out.begin(), out.begin() + m);
        }
    }
    sonaDeleteDecState(dec);
    sonaDeleteEncState(enc);
    return r;
}

bool draws_from_the_c_library(int codec) {
    return codec == SONA_CODEC_OPENLPC_1400 || codec == SONA_CODEC_OPENLPC_1800;
}

TEST(Threads, SeparateStatesOnSeparateThreadsMatchOneThreadAlone) {
    const SonaSettings saved = sona_state;
    sona_state.vox = 1;  // silence packets decode to comfort noise
    sona_state.silence = 1;
    const auto speech = sona::test::speech_like(1.0);
    sona::Key key("thread pass phrase", kSalt);
    const auto &ids = codecs_with_packets();
    ASSERT_FALSE(ids.empty());

    std::vector<Call> calls;
    for (int i = 0; i < kThreads; ++i)
        calls.push_back(
            {ids[static_cast<size_t>(i) % ids.size()], (i / 2) % 2 ? key.get() : nullptr});

    // Each call alone on a fresh thread, so that it starts from fresh
    // per-thread generators like the concurrent ones below.
    std::vector<Result> alone(calls.size()), together(calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
        std::thread([&, i] { alone[i] = run_call(calls[i], speech); }).join();

    std::latch start(kThreads);  // all threads code at the same time
    std::vector<std::thread> threads;
    for (size_t i = 0; i < calls.size(); ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            together[i] = run_call(calls[i], speech);
        });
    for (auto &t : threads) t.join();

    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "thread " << i << ", codec " << calls[i].codec);
        ASSERT_FALSE(alone[i].packets.empty());
        EXPECT_EQ(together[i].packets, alone[i].packets);
        ASSERT_EQ(together[i].samples.size(), alone[i].samples.size());
        if (draws_from_the_c_library(calls[i].codec)) {
            const double a = sona::test::rms(alone[i].samples),
                         b = sona::test::rms(together[i].samples);
            EXPECT_NEAR(b, a, 0.2 * a);
        } else {
            EXPECT_EQ(together[i].samples, alone[i].samples);
        }
    }
    std::printf("threads: %d threads, %d iterations of %zu samples each\n", kThreads, kIterations,
                speech.size());
    sona_state = saved;
}

}  // namespace
