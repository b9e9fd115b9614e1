/*
 * Checks the mu-law and ADPCM coders against fixed codes, by round trips and at their limits.
 * Mu-law codes each sample on its own, so single samples are enough to test it. ADPCM carries a
 * predictor and a step index from sample to sample, so those tests start from a chosen AdpcmState
 * and also compare the state left behind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

int16_t ulaw_round_trip(int16_t s) {
    uint8_t b;
    int16_t out;
    ulawEncode(&s, &b, 1);
    ulawDecode(&b, &out, 1);
    return out;
}

uint8_t ulaw_code(int16_t s) {
    uint8_t b;
    ulawEncode(&s, &b, 1);
    return b;
}

TEST(MuLaw, CodesAndDecodedValues) {
    struct Case {
        int16_t sample;
        uint8_t code;
        int16_t decoded;
    };
    const Case cases[] = {
        {0, 0xFF, 0},         {7, 0xFF, 0},           {8, 0xFE, 8},           {100, 0xF3, 96},
        {31744, 0x80, 32256}, {32767, 0x80, 32256},   {-1, 0x7E, -8},         {-8, 0x7E, -8},
        {-9, 0x7D, -16},      {-32768, 0x00, -32256}, {-31745, 0x00, -32256}, {1736, 0xC2, 1763},
    };
    // 31744 and 32767 share the code 0x80, which decodes to 32256, about midway between them.
    for (const auto &c : cases) {
        EXPECT_EQ(ulaw_code(c.sample), c.code) << c.sample;
        EXPECT_EQ(ulaw_round_trip(c.sample), c.decoded) << c.sample;
    }
    // The encoder gives 0x7E for -1, so this code is fed to the decoder directly. Starting `out`
    // at 1 shows that the zero was really written.
    const uint8_t negative_zero = 0x7F;
    int16_t out = 1;
    ulawDecode(&negative_zero, &out, 1);
    EXPECT_EQ(out, 0);
}

TEST(MuLaw, DecodingIsMonotoneAndNearTheInput) {
    int16_t previous = -32768;
    for (int s = -32768; s <= 32767; ++s) {
        const int16_t d = ulaw_round_trip(static_cast<int16_t>(s));
        ASSERT_GE(d, previous) << s;
        // The allowed error grows with the magnitude, as mu-law steps do: 32767 decodes to 32256,
        // off by 511 where 3284 is allowed.
        ASSERT_LE(std::abs(d - s), 8 + std::abs(s) / 10) << s;
        previous = d;
    }
}

TEST(MuLaw, NonPositiveCountsTouchNothing) {
    int16_t s = 1234;
    uint8_t b = 0x42;
    EXPECT_EQ(ulawEncode(&s, &b, 0), 0);
    EXPECT_EQ(ulawDecode(&b, &s, -3), -3);
    EXPECT_EQ(s, 1234);
    EXPECT_EQ(b, 0x42);
}

TEST(Adpcm, PublishedFirstSteps) {
    AdpcmState st{0, 0};
    const int16_t zeros[2] = {0, 0};
    // A non-zero start value, so that the 0x00 expected below proves a write.
    uint8_t b = 0xAA;
    EXPECT_EQ(adpcm_coder(zeros, &b, 2, &st), 1);
    EXPECT_EQ(b, 0x00);
    EXPECT_EQ(st.predicted, 0);
    EXPECT_EQ(st.step_index, 0);

    const int16_t loud[2] = {1000, 1000};
    EXPECT_EQ(adpcm_coder(loud, &b, 2, &st), 1);
    EXPECT_EQ(b, 0x77);
    // The first code 7 at step 7 adds 7 + 3 + 1 = 11 and moves the index to 8. The second at step
    // 16 adds 2 + 16 + 8 + 4 = 30, which makes 41 and index 16.
    EXPECT_EQ(st.predicted, 41);
    EXPECT_EQ(st.step_index, 16);
}

TEST(Adpcm, DecoderFollowsTheEncoderState) {
    const auto in = sona::test::vowel(150, 0.2);  // 1600 samples
    AdpcmState enc{0, 0}, dec{0, 0};
    std::vector<uint8_t> bytes(800);
    std::vector<int16_t> out(1600);
    ASSERT_EQ(adpcm_coder(in.data(), bytes.data(), 1600, &enc), 800);
    ASSERT_EQ(adpcm_decoder(bytes.data(), out.data(), 800, &dec), 1600);
    EXPECT_EQ(dec.predicted, enc.predicted);
    EXPECT_EQ(dec.step_index, enc.step_index);
    EXPECT_EQ(out.back(), enc.predicted);
    EXPECT_GT(sona::test::snr_db(in, out), 20);
}

TEST(Adpcm, SaturatesInsteadOfWrapping) {
    // Index 88 is the last, with the largest step, so one full code overshoots the 16-bit range.
    AdpcmState st{-32000, 88};
    const std::vector<int16_t> down(4, -32768);
    std::vector<uint8_t> b(2);
    adpcm_coder(down.data(), b.data(), 4, &st);
    EXPECT_EQ(st.predicted, -32768);
    AdpcmState d{32000, 88};
    const uint8_t up = 0x77;
    int16_t out[2];
    adpcm_decoder(&up, out, 1, &d);
    EXPECT_EQ(out[1], 32767);
}

TEST(Adpcm, OddCountsAndBadStatesStayInBounds) {
    AdpcmState st{0, 0};
    const int16_t three[3] = {500, 1000, 1500};
    uint8_t b[2];
    EXPECT_EQ(adpcm_coder(three, b, 3, &st), 2);
    AdpcmState d{0, 0};
    int16_t out[4];
    EXPECT_EQ(adpcm_decoder(b, out, 2, &d), 4);
    // Equal predictors show that the encoder's state also took in the padding sample.
    EXPECT_EQ(d.predicted, st.predicted);
    EXPECT_NEAR(out[3], out[2], 400) << "the padding repeats the last sample";
    for (int8_t bad : {int8_t{-5}, int8_t{89}, int8_t{127}}) {
        AdpcmState s{0, bad};
        EXPECT_EQ(adpcm_decoder(b, out, 2, &s), 4);
        EXPECT_GE(s.step_index, 0);
        EXPECT_LE(s.step_index, 88);
        AdpcmState e{0, bad};
        EXPECT_EQ(adpcm_coder(three, b, 3, &e), 2);
        EXPECT_LE(e.step_index, 88);
    }
    AdpcmState same{7, 3};
    EXPECT_EQ(adpcm_coder(three, b, 0, &same), 0);
    EXPECT_EQ(adpcm_decoder(b, out, -1, &same), 0);
    EXPECT_EQ(same.predicted, 7);
    EXPECT_EQ(same.step_index, 3);
}

}  // namespace
