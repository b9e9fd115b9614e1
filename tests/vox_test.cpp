/*
 * Probes sona::Vox with constant blocks, whose mean magnitude is just the sample's magnitude, so a
 * threshold can be pinned to one step. The first number given to Vox is the hangover in samples,
 * the second the level that sets the threshold. A detector keeps its countdown between calls, so
 * the order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sona.hpp"

namespace {

std::vector<int16_t> block(int n, int16_t v) { return std::vector<int16_t>(n, v); }

TEST(Vox, ThresholdFromLevel) {
    // Level 300 gives 1448: a block of magnitude 1448 is voice, 1447 is not.
    sona::Vox v(0, 300);
    EXPECT_TRUE(v.is_voice(block(160, 1448)));
    EXPECT_TRUE(v.is_voice(block(160, -1448)));
    EXPECT_FALSE(v.is_voice(block(160, 1447)));
    sona::Vox loud(0, 500);
    EXPECT_TRUE(loud.is_voice(block(160, 181)));
    EXPECT_FALSE(loud.is_voice(block(160, 180)));
    sona::Vox top(0, 0);  // threshold exactly 32767
    EXPECT_TRUE(top.is_voice(block(160, 32767)));
    EXPECT_FALSE(top.is_voice(block(160, 32766)));
    sona::Vox always(0, 1001);  // threshold 0
    EXPECT_TRUE(always.is_voice(block(160, 0)));
    sona::Vox never(0, -2000);  // far beyond any mean
    EXPECT_FALSE(never.is_voice(block(160, -32768)));
}

TEST(Vox, HangoverIsSpentInWholeBlocks) {
    sona::Vox v(4000, 300);
    ASSERT_TRUE(v.is_voice(block(160, 2000)));
    // 25 blocks of 160 samples use up the 4000 exactly, so the 26th silent block is the first to
    // fail.
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(v.is_voice(block(160, 0))) << i;
    EXPECT_FALSE(v.is_voice(block(160, 0)));

    sona::Vox short_hang(100, 300);
    ASSERT_TRUE(short_hang.is_voice(block(160, 2000)));
    EXPECT_TRUE(short_hang.is_voice(block(160, 0)));  // countdown goes to -60
    EXPECT_FALSE(short_hang.is_voice(block(160, 0)));
}

TEST(Vox, EmptyBlocksOnlyReportTheHangover) {
    sona::Vox v(4000, 300);
    EXPECT_FALSE(v.is_voice({}));
    ASSERT_TRUE(v.is_voice(block(160, 2000)));
    EXPECT_TRUE(v.is_voice({}));
    EXPECT_EQ(sonaVOX(v.get(), nullptr, -5), 1);
    // The countdown did not move: 25 silent blocks still pass.
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(v.is_voice(block(160, 0))) << i;
    EXPECT_FALSE(v.is_voice(block(160, 0)));
}

TEST(Vox, LongLoudBlocksDoNotOverflowTheSum) {
    sona::Vox v(0, 1000);  // threshold 1
    // The magnitudes add up to 200000 * 32768 = 6553600000, more than 32 bits can hold.
    EXPECT_TRUE(v.is_voice(block(200000, -32768)));
}

}  // namespace
