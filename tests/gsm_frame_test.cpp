// The GSM frame layout, the state record and its option, and the
// normalisation helper.
#include "codecs/gsm/gsm_frame.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codecs/gsm/gsm_arith.hpp"
#include "codecs/gsm/gsm_state.hpp"
#include "sona_codecs.h"

namespace sona::gsm {
namespace {

// Each field is masked to the width it has in the packed frame, so packing loses nothing. The
// widths add up to 36 bits of LARc and 4 * (7 + 2 + 2 + 6 + 13 * 3) = 224 bits of subframes; with
// the 4-bit signature that makes 264 bits, or 33 bytes.
Frame random_frame(std::mt19937 &rng) {
    const auto bits = [&](int n) { return static_cast<int32_t>(rng() & ((1u << n) - 1)); };
    Frame f;
    const int lar_bits[8] = {6, 6, 5, 5, 4, 4, 3, 3};
    for (int i = 0; i < 8; ++i) f.LARc[i] = bits(lar_bits[i]);
    for (Subframe &s : f.sub) {
        s.Nc = bits(7);
        s.bc = bits(2);
        s.Mc = bits(2);
        s.xmaxc = bits(6);
        for (int32_t &x : s.xMc) x = bits(3);
    }
    return f;
}

bool same(const Frame &a, const Frame &b) {
    if (a.LARc != b.LARc) return false;
    for (int k = 0; k < 4; ++k) {
        const Subframe &x = a.sub[k], &y = b.sub[k];
        if (x.Nc != y.Nc || x.bc != y.bc || x.Mc != y.Mc || x.xmaxc != y.xmaxc || x.xMc != y.xMc)
            return false;
    }
    return true;
}

TEST(GsmFrame, FieldsSitMostSignificantBitFirst) {
    Frame f{};
    // 0x2D is 101101 in six bits: its upper four follow the signature and make b[0] 0xDB, its
    // lower two open b[1], which becomes 0x40 | 0x15 = 0x55.
    f.LARc = {0x2D, 0x15, 0, 0, 0, 0, 0, 0};
    f.sub[0].Nc = 0x55;
    f.sub[0].bc = 2;
    f.sub[3].xMc[12] = 5;
    uint8_t b[frame_bytes];
    pack_frame(f, b);
    EXPECT_EQ(b[0], 0xD0 | (0x2D >> 2));
    EXPECT_EQ(b[1], ((0x2D & 3) << 6) | 0x15);
    // Signature and LARc fill 4 + 36 = 40 bits, so the first subframe starts exactly at byte 5. bc
    // straddles the next byte boundary, one bit on each side.
    EXPECT_EQ(b[5], (0x55 << 1) | (2 >> 1));
    EXPECT_EQ(b[6] >> 7, 2 & 1);
    EXPECT_EQ(b[32] & 7, 5);  // the last pulse ends the frame
}

TEST(GsmFrame, PackAndUnpackAreInverse) {
    std::mt19937 rng(7);
    for (int n = 0; n < 200; ++n) {
        const Frame f = random_frame(rng);
        uint8_t b[frame_bytes];
        pack_frame(f, b);
        Frame g;
        ASSERT_TRUE(unpack_frame(b, g));
        EXPECT_TRUE(same(f, g));
        uint8_t c[frame_bytes];
        pack_frame(g, c);
        // Packing again also covers bits that no compared field would show.
        EXPECT_EQ(std::memcmp(b, c, frame_bytes), 0);
    }
}

TEST(GsmFrame, OnlySignatureDIsAccepted) {
    uint8_t b[frame_bytes] = {};
    Frame f;
    for (int nibble = 0; nibble < 16; ++nibble) {
        // The low nibble stays 5, so the signature alone decides the result; 0xD5 is the one
        // accepted byte.
        b[0] = static_cast<uint8_t>(nibble << 4 | 5);
        EXPECT_EQ(unpack_frame(b, f), nibble == 0xD) << nibble;
    }
}

TEST(GsmNorm, CountsShiftsIntoTheNormalRange) {
    struct Case {
        int32_t a;
        int norm;
    };
    // A positive value is shifted until bit 30 is set: 0xFFFF << 15 = 0x7FFF8000. The small
    // negative values go to the far end of the range, -1 << 31 and -2 << 30 both being INT32_MIN.
    // Zero is not in the table because no shift normalises it.
    const Case cases[] = {
        {1, 30},         {2, 29},          {255, 23},        {256, 22},
        {0xFFFF, 15},    {0x10000, 14},    {0x00FFFFFF, 7},  {0x01000000, 6},
        {0x3FFFFFFF, 1}, {0x40000000, 0},  {0x7FFFFFFF, 0},  {-1, 31},
        {-2, 30},        {-0x3FFFFFFF, 1}, {-0x40000000, 0}, {INT32_MIN, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(gsm_norm(c.a), c.norm) << c.a;
}

TEST(GsmState, CreatedClearedWithLastLag40) {
    GsmState *st = gsm_create();
    ASSERT_NE(st, nullptr);
    GsmState expected{};
    expected.nrp = 40;
    EXPECT_EQ(std::memcmp(st, &expected, sizeof expected), 0);

    // The fill makes a field that the reset skips show up in the comparison.
    std::memset(st, 0x5A, sizeof *st);
    sona::gsm_reset(st);
    EXPECT_EQ(std::memcmp(st, &expected, sizeof expected), 0);
    gsm_destroy(st);
    gsm_destroy(nullptr);
}

TEST(GsmState, OptionThreeIsTheLtpCutFlag) {
    GsmState *st = gsm_create();
    int32_t one = 1, zero = 0;
    // The return value is the setting before the call, so storing 1 returns 0 and the later store
    // of 0 returns 1.
    EXPECT_EQ(gsm_option(st, SONA_GSM_OPTION_LTP_CUT, nullptr), 0);  // only reads
    EXPECT_EQ(gsm_option(st, SONA_GSM_OPTION_LTP_CUT, &one), 0);
    EXPECT_EQ(gsm_option(st, SONA_GSM_OPTION_LTP_CUT, nullptr), 1);
    EXPECT_EQ(st->ltp_cut, 1);
    // Passing zero while the flag is 1 would expose an unknown option that wrote to it.
    for (int32_t option : {1, 0, 2, 4, -3}) EXPECT_EQ(gsm_option(st, option, &zero), -1);
    EXPECT_EQ(st->ltp_cut, 1);  // unknown options change nothing
    EXPECT_EQ(gsm_option(st, SONA_GSM_OPTION_LTP_CUT, &zero), 1);
    EXPECT_EQ(st->ltp_cut, 0);
    gsm_destroy(st);
}

}  // namespace
}  // namespace sona::gsm
