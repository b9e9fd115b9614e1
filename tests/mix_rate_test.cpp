/*
 * Checks the mixer and the sample-rate converter against outputs small enough to work out by hand.
 * The mixer cases are single calls compared with a whole output array. The converter cases pass
 * blocks to one RateConverter and check both the samples written and the input consumed, because
 * it keeps its place in the stream from one flow call to the next. Where a converter is reused,
 * the order of the calls is therefore part of the test.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "sona.hpp"

namespace {

TEST(Mix, SumsWithSaturation) {
    const int16_t a[] = {30000, -30000, 5, 0}, b[] = {10000, -10000, -7, 0};
    const int16_t *inputs[] = {a, b, a, b};
    int16_t out[4];
    // Only the first two pointers are summed: 40000 clamps to 32767, -40000 to -32768, and 5 - 7
    // gives -2.
    sonaMix(out, inputs, 2, 4);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{32767, -32768, -2, 0}));
    // No inputs still means an output, four samples of silence written over the old ones.
    sonaMix(out, inputs, 0, 4);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>(4, 0)));
    // A length of zero must write nothing, so the marker 99 has to survive.
    out[0] = 99;
    sonaMix(out, inputs, 2, 0);
    EXPECT_EQ(out[0], 99);
}

TEST(Mix, ManyLoudInputsDoNotWrap) {
    std::vector<int16_t> loud(1, 32767);
    // 70000 pointers to one sample add up to 2293690000, past INT32_MAX (2147483647), so a plain
    // 32-bit sum would wrap negative before it could be clamped.
    std::vector<const int16_t *> inputs(70000, loud.data());
    int16_t out;
    sonaMix(&out, inputs.data(), static_cast<int32_t>(inputs.size()), 1);
    EXPECT_EQ(out, 32767);
}

std::vector<int16_t> ramp(int n, int start = 0, int step = 7) {
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(start + i * step);
    return v;
}

TEST(Rate, EqualRatesPassSamplesThroughOneBehind) {
    sona::RateConverter r(8000, 8000);
    const auto a = ramp(160), b = ramp(160, 5000);
    std::vector<int16_t> out(400);
    auto f = r.flow(a, out);
    EXPECT_EQ(f.consumed, 160);
    // The last sample is held back until its successor arrives, so 160 in give 159 out; the second
    // call begins with the held a.back() and ends one short of b's end, which makes 160.
    ASSERT_EQ(f.written, 159);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 159),
              std::vector<int16_t>(a.begin(), a.end() - 1));
    f = r.flow(b, out);
    EXPECT_EQ(f.consumed, 160);
    ASSERT_EQ(f.written, 160);
    EXPECT_EQ(out[0], a.back());
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 1, out.begin() + 160),
              std::vector<int16_t>(b.begin(), b.end() - 1));
}

TEST(Rate, UpsamplingByTwoInsertsTruncatedMidpoints) {
    sona::RateConverter r(8000, 16000);
    const std::vector<int16_t> in = {0, 11, -5, 100, 3};
    std::vector<int16_t> out(20);
    const auto f = r.flow(in, out);
    // Each input but the last is followed by its midpoint. The step from one sample to the next is
    // what gets cut toward zero: from 100 to 3, half of -97 is cut to -48, giving 52, while from 0
    // to 11 half the step is cut to 5.
    const std::vector<int16_t> expected = {0, 5, 11, 3, -5, 47, 100, 52};
    ASSERT_GE(f.written, 8);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 8), expected);
}

TEST(Rate, DownsamplingByTwoKeepsEveryOtherSample) {
    sona::RateConverter r(16000, 8000);
    const auto in = ramp(100);
    std::vector<int16_t> out(100);
    const auto f = r.flow(in, out);
    ASSERT_GT(f.written, 40);
    for (int i = 0; i < f.written; ++i) EXPECT_EQ(out[i], in[2 * i]) << i;
}

TEST(Rate, NoRoomMeansNothingWrittenOrConsumed) {
    sona::RateConverter r(11025, 8000);
    const auto in = ramp(441);
    std::vector<int16_t> out(400);
    // Input reported as consumed would not be offered again, so with no room the count must stay
    // at zero.
    auto f = r.flow(in, std::span<int16_t>());
    EXPECT_EQ(f.consumed, 0);
    EXPECT_EQ(f.written, 0);
    f = r.flow({}, out);
    EXPECT_EQ(f.consumed, 0);
    EXPECT_EQ(f.written, 0);
    f = r.flow(in, out);  // still the first call: in[0] comes out first
    EXPECT_EQ(out[0], in[0]);
    // 441 samples at 11025 samples/s last 40 ms, about 320 samples at 8000, so the 400 of room is
    // not the limit.
    EXPECT_GT(f.written, 300);
    f = r.flow(in, std::span<int16_t>());
    EXPECT_EQ(f.consumed, 0);
    EXPECT_EQ(f.written, 0);
}

TEST(Rate, ShortFirstBlocksAreNotReadPastTheirEnd) {
    // 48000 -> 8000 reads six samples ahead on the first call.
    sona::RateConverter r(48000, 8000);
    std::vector<int16_t> out(10);
    const std::vector<int16_t> one = {0};
    auto f = r.flow(one, out);
    EXPECT_EQ(f.consumed, 1);
    EXPECT_EQ(f.written, 1);
    // With the single 0 before it the stream is 60 * k for k = 0 to 60. One output is due every
    // six samples: k = 6 gives 360, k = 54 gives 3240, and k = 60 is the end of the block and has
    // to wait.
    const auto in = ramp(60, 60, 60);  // the stream goes on at the same slope
    f = r.flow(in, out);
    EXPECT_EQ(f.consumed, 60);
    ASSERT_EQ(f.written, 9);  // the tenth needs the sample after it
    for (int i = 0; i < f.written; ++i) EXPECT_EQ(out[i], 360 * (i + 1)) << i;
}

TEST(Rate, LongStreamsKeepTheirClock) {
    // Seven minutes at 48000 -> 44100 in 160-sample blocks (unconsumed input
    // is offered again): the output keeps the exact rate ratio throughout.
    sona::RateConverter r(48000, 44100);
    std::vector<int16_t> block(160), out(200);
    int64_t in_total = 0, out_total = 0;
    while (in_total < int64_t{48000} * 420) {
        // Values follow the stream position rather than the block, so input left over from one
        // call comes back unchanged at the start of the next.
        for (int i = 0; i < 160; ++i) block[i] = static_cast<int16_t>(((in_total + i) % 1000) * 3);
        const auto f = r.flow(block, out);
        // Also keeps the loop finite: a converter that stopped consuming would fail here instead
        // of spinning.
        ASSERT_GT(f.consumed, 150);
        in_total += f.consumed;
        out_total += f.written;
    }
    EXPECT_NEAR(static_cast<double>(out_total), in_total * 44100.0 / 48000.0, 2.0);
}

TEST(Rate, RejectsNonPositiveRates) {
    EXPECT_EQ(sonaNewRate(0, 8000), nullptr);
    EXPECT_EQ(sonaNewRate(8000, -1), nullptr);
    sona::RateConverter r(7, 1000003);  // coprime rates: a large time base
    // Three samples at 7 per second become about 428600 at the output rate, so 600000 leaves room
    // for all of them.
    std::vector<int16_t> in(3, 1000), out(600000);
    EXPECT_GT(r.flow(in, out).written, 1);
}

}  // namespace
