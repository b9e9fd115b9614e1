// The playout buffer under a secure key adapts to reordering as it does
// without a key: reordered packets within the replay window are taken once,
// late ones teach it their lateness and count as discarded, not lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "sona.hpp"
#include "support/network_sim.hpp"
#include "support/signals.hpp"

namespace {

using sona::test::kPacketMs;

// Packets every 20 ms over 40 ms of network, every tenth 200 ms late.
sona::test::Trace tenth_late(int packets) {
    sona::test::Trace t{"every tenth 200 ms late", packets, {}};
    for (int i = 0; i < packets; ++i)
        t.arrivals.push_back({i, int64_t{i} * kPacketMs + 40 + (i % 10 == 9 ? 200 : 0)});
    std::stable_sort(t.arrivals.begin(), t.arrivals.end(),
                     [](const auto &a, const auto &b) { return a.arrival_ms < b.arrival_ms; });
    return t;
}

TEST(SecurePlayout, AdaptsToReorderingAsWithoutAKey) {
    const auto trace = tenth_late(1500);
    const auto speech = sona::test::speech_like(30.0);
    const sona::Key key = sona::Key::secure(std::array<uint8_t, 32>{4, 4, 4});
    SonaPlayoutStats plain{}, keyed{};
    const auto without =
        sona::test::run_playout(trace, sona::test::encode_blocks(speech, SONA_CODEC_ULAW, nullptr),
                                nullptr, nullptr, &plain);
    const auto with = sona::test::run_playout(
        trace, sona::test::encode_blocks(speech, SONA_CODEC_ULAW, key.get()), key.get(), nullptr,
        &keyed);
    EXPECT_LT(without.late_share, 0.02);
    EXPECT_NEAR(with.late_share, without.late_share, 0.005);
    EXPECT_NEAR(with.concealed_share, without.concealed_share, 0.005);
    EXPECT_EQ(keyed.packets_received, plain.packets_received);
    EXPECT_EQ(keyed.packets_lost, plain.packets_lost);
    EXPECT_EQ(keyed.packets_discarded, plain.packets_discarded);
    EXPECT_EQ(keyed.refused[SONA_ERROR_REPLAYED], 0);
}

}  // namespace
