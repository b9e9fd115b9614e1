// Many calls at once: 16 threads or more, one call of every codec at least,
// each with its own encoder and decoder, some without a key, some sharing
// one classic key and some one secure key, must give exactly what each
// gives running alone. Built under ThreadSanitizer by scripts/tsan.sh.
//
// What threads still share: the settings record (written here only before
// the threads start, unless every state has settings of its own) and
// libcodec2's process-wide generator, from which Codec 2 draws its phases.
// Every other decoder draws its noise (comfort noise, the vocoders' noise)
// from generators of its own. Codec 2 output therefore depends on how the
// threads interleave and is compared by length and level only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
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

TEST(Threads, SeparateStatesOnSeparateThreadsMatchOneThreadAlone) {
    const SonaSettings saved = sona_state;
    sona_state.vox = 1;  // silence packets decode to comfort noise
    sona_state.silence = 1;
    const auto speech = sona::test::speech_like(1.0);
    sona::Key classic("thread pass phrase", kSalt);
    const sona::Key secure = sona::Key::secure("thread pass phrase", kSalt);
    ASSERT_TRUE(classic && secure);
    const std::array<const SonaKey *, 3> keys = {nullptr, classic.get(), secure.get()};
    const auto &ids = codecs_with_packets();
    ASSERT_FALSE(ids.empty());

    std::vector<Call> calls;
    for (size_t i = 0; i < std::max<size_t>(kThreads, ids.size()); ++i)
        calls.push_back({ids[i % ids.size()], keys[i / 2 % keys.size()]});

    // Each call alone on a thread of its own, as the concurrent ones below.
    std::vector<Result> alone(calls.size()), together(calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
        std::thread([&, i] { alone[i] = run_call(calls[i], speech); }).join();

    std::latch start(static_cast<std::ptrdiff_t>(calls.size()));  // all code at the same time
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
        if (calls[i].key == secure.get())  // each encoder state draws its own sender id
            EXPECT_EQ(together[i].packets.size(), alone[i].packets.size());
        else
            EXPECT_EQ(together[i].packets, alone[i].packets);
        ASSERT_EQ(together[i].samples.size(), alone[i].samples.size());
        if (sona::test::shares_a_process_wide_generator(calls[i].codec)) {
            const double a = sona::test::rms(alone[i].samples),
                         b = sona::test::rms(together[i].samples);
            EXPECT_NEAR(b, a, 0.2 * a);
        } else {
            EXPECT_EQ(together[i].samples, alone[i].samples);
        }
    }
    std::printf("threads: %zu threads, %d iterations of %zu samples each\n", calls.size(),
                kIterations, speech.size());
    sona_state = saved;
}

// Settings of their own: before every packet each thread hints its encoder
// and decoder (voice activation, quality, comfort noise) while another
// thread changes sona_state over and over. States with settings of their
// own read no process-wide data, so nothing races, and each call gives what
// it gives alone with the same settings.
struct OwnSettings {
    int codec;
    int quality;      // SONA_HINT_QUALITY_HIGH, _MEDIUM or _LOW
    int noise_level;  // 0..1000
};

Result run_call_with_own_settings(const OwnSettings &call, const std::vector<int16_t> &speech) {
    Result r;
    sona::Encoder enc = sona::Encoder::make();
    sona::Decoder dec = sona::Decoder::make();
    (void)enc.set_codec(static_cast<sona::Codec>(call.codec));
    const size_t block = static_cast<size_t>(block_length(call.codec));
    std::vector<uint8_t> packet(2048);
    std::vector<int16_t> out(block);
    for (int it = 0; it < kIterations; ++it) {
        for (size_t at = 0; at + block <= speech.size(); at += block) {
            // Every setting an encoder reads, since the first hint copies
            // whatever sona_state holds at that moment.
            enc.hint(sona::Hint::sequence, 1);
            enc.hint(sona::Hint::vox, 1);
            enc.hint(sona::Hint::vox_level, 300);
            enc.hint(sona::Hint::vox_hangover, 800);
            enc.hint(sona::Hint::silence, 1);
            enc.hint(static_cast<sona::Hint>(call.quality));
            dec.hint(sona::Hint::silence, 1);
            dec.hint(sona::Hint::noise_level, call.noise_level);
            const int n = enc.encode(std::span(speech).subspan(at, block), packet);
            if (n <= 0) continue;
            r.packets.insert(r.packets.end(), packet.begin(), packet.begin() + n);
            const int m = dec.decode(std::span(packet).first(static_cast<size_t>(n)), out);
            r.samples.insert(r.samples.end(), out.begin(), out.begin() + m);
        }
    }
    return r;
}

TEST(Threads, StatesWithTheirOwnSettingsNeedNoLockAgainstSonaHint) {
    const SonaSettings saved = sona_state;
    // Quiet stretches between the words, so that voice activation sends
    // silence packets and the decoders fill them with their own noise.
    std::vector<int16_t> speech = sona::test::speech_like(1.0);
    for (size_t i = 0; i < speech.size(); ++i)
        if ((i / 1600) % 2) speech[i] = static_cast<int16_t>(speech[i] / 64);
    const auto &ids = codecs_with_packets();
    ASSERT_FALSE(ids.empty());
    std::vector<OwnSettings> calls;
    for (size_t i = 0; i < std::max<size_t>(kThreads, ids.size()); ++i)
        calls.push_back({ids[i % ids.size()], SONA_HINT_QUALITY_HIGH + static_cast<int>(i % 3),
                         100 * static_cast<int>(i % 8)});

    std::vector<Result> alone(calls.size()), together(calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
        std::thread([&, i] { alone[i] = run_call_with_own_settings(calls[i], speech); }).join();

    std::atomic<bool> done{false};
    std::thread hinter([&] {
        for (int32_t v = 0; !done.load(); ++v) {
            sonaHint(SONA_HINT_VOX, v & 1);
            sonaHint(SONA_HINT_SILENCE, (v >> 1) & 1);
            sonaHint(SONA_HINT_QUALITY_HIGH + v % 3, 0);
            sonaHint(SONA_HINT_NOISE_LEVEL, v % 1000);
            sonaHint(SONA_HINT_SEQUENCE, (v >> 2) & 1);
        }
    });
    std::latch start(static_cast<std::ptrdiff_t>(calls.size()));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < calls.size(); ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            together[i] = run_call_with_own_settings(calls[i], speech);
        });
    for (auto &t : threads) t.join();
    done = true;
    hinter.join();
    sona_state = saved;

    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "thread " << i << ", codec " << calls[i].codec);
        ASSERT_FALSE(alone[i].packets.empty());
        EXPECT_EQ(together[i].packets, alone[i].packets);
        ASSERT_EQ(together[i].samples.size(), alone[i].samples.size());
        if (!sona::test::shares_a_process_wide_generator(calls[i].codec)) {
            EXPECT_EQ(together[i].samples, alone[i].samples);
        }
    }
}

}  // namespace
