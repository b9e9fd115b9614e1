// LPC-10 frame layout and parameter coding.
#include "codecs/lpc10/lpc10_frame.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace sona::lpc10 {
namespace {

// Joins the seven bytes with the first one lowest, so a field that starts at bit n is read as v >>
// n, even across byte boundaries.
uint64_t frame_bits(const uint8_t *f) {
    uint64_t v = 0;
    for (int b = 0; b < 7; ++b) v |= static_cast<uint64_t>(f[b]) << (8 * b);
    return v;
}

// The coefficients sit mostly at the ends of their ranges, with fields of 5, 5, 5, 5, 4, 4, 4, 4,
// 3 and 3 bits, so a wrong width or a lost sign shows. With 7 bits of pitch and 5 of RMS the frame
// uses 54 of its 56 bits.
FrameCodes full_codes() { return {entau[29], 20, {-16, 15, -16, 15, -8, 7, -8, 7, -4, -2}}; }

TEST(Lpc10Frame, TablesAreConsistent) {
    EXPECT_EQ(tau[0], 20);
    EXPECT_EQ(tau[19], 39);
    EXPECT_EQ(tau[20], 40);
    EXPECT_EQ(tau[40], 80);
    EXPECT_EQ(tau[41], 84);
    EXPECT_EQ(tau[59], 156);
    // Counts the entries of detau that are too small to be lags, as the shortest lag is 20. The 8
    // + 8 + 52 = 68 counted here and the 60 lag codes checked below make up the 128 entries.
    int lagless[6] = {};
    for (int c = 0; c < 128; ++c)
        if (detau[c] < 5) ++lagless[detau[c]];
    EXPECT_EQ(lagless[0], 8);
    EXPECT_EQ(lagless[1], 8);
    EXPECT_EQ(lagless[3], 52);
    for (int k = 0; k < 60; ++k) EXPECT_EQ(detau[entau[k]], tau[k]);
    EXPECT_EQ(entab6[5], 0);
    EXPECT_EQ(entab6[6], 1);
    EXPECT_EQ(entab6[38], 5);
    EXPECT_EQ(entab6[59], 11);
    EXPECT_EQ(entab6[63], 15);
}

TEST(Lpc10Frame, FixedRateFramePacksLsbFirstWithSpareBitsClear) {
    uint8_t out[7];
    // Starting from all ones shows that the packer clears the spare bits and does not just leave
    // them.
    std::memset(out, 0xFF, sizeof out);
    const FrameCodes c = full_codes();
    EXPECT_EQ(pack_frame(c, false, out), 7);
    const uint64_t v = frame_bits(out);
    EXPECT_EQ(v & 0x7F, static_cast<uint64_t>(c.pitch));
    // Pitch takes bits 0 to 6, RMS bits 7 to 11, and the coefficients follow from bit 12 in two's
    // complement, where -16 in five bits is 0x10.
    EXPECT_EQ((v >> 7) & 0x1F, 20u);
    EXPECT_EQ((v >> 12) & 0x1F, 0x10u);  // -16
    EXPECT_EQ((v >> 17) & 0x1F, 15u);
    EXPECT_EQ((v >> 48) & 0x7, 4u);      // RC9 -4
    EXPECT_EQ((v >> 51) & 0x7, 0b110u);  // RC10 -2
    EXPECT_EQ(out[6] & 0xC0, 0);         // bits 54 and 55

    int32_t length = 0;
    const FrameCodes back = unpack_frame(out, false, &length);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(back.pitch, c.pitch);
    EXPECT_EQ(back.rms, c.rms);
    EXPECT_EQ(back.rc, c.rc);
}

TEST(Lpc10Frame, VariableRateFrameKinds) {
    struct Case {
        int32_t pitch, rms, length;
    } cases[] = {
        {entau[10], 9, 1}, {0, 9, 1},  {entau[10], 0, 1},   // quiet frames: silence
        {0, 10, 4},        {0, 31, 4},                      // unvoiced
        {1, 10, 7},        {2, 10, 7}, {entau[10], 10, 7},  // some voicing
    };
    // RMS is looked at first: below 10 the frame is silence, voiced or not. From 10 on, pitch code
    // 0 gives four bytes and any other pitch code in the table seven.
    for (const Case &k : cases) {
        FrameCodes c = full_codes();
        c.pitch = k.pitch;
        c.rms = k.rms;
        uint8_t out[7];
        std::memset(out, 0xAA, sizeof out);
        ASSERT_EQ(pack_frame(c, true, out), k.length) << k.pitch << " " << k.rms;
        for (int b = k.length; b < 7; ++b) EXPECT_EQ(out[b], 0) << b;
        // A receiver has only the first byte to find the frame's end, so its answer must agree
        // with the packer's.
        EXPECT_EQ(vbr_lpc10_frame_length(out[0]), k.length);
        if (k.length == 1) {
            EXPECT_EQ(out[0], 0x7F);
        }
        int32_t length = 0;
        const FrameCodes back = unpack_frame(out, true, &length);
        EXPECT_EQ(length, k.length);
        // Four bytes are exactly 7 + 5 + 4 * 5 = 32 bits, which leaves room for the first four
        // coefficients; the other six come back as 0.
        if (k.length == 4) {
            EXPECT_EQ(back.rms, c.rms);
            for (int j = 0; j < 4; ++j) EXPECT_EQ(back.rc[j], c.rc[j]);
            for (int j = 4; j < 10; ++j) EXPECT_EQ(back.rc[j], 0);
        }
    }
}

TEST(Lpc10Frame, FrameLengthFromFirstByte) {
    for (int b = 0; b < 256; ++b) {
        // Bit 7 is the lowest bit of the RMS code and has no say in the length, so 0x7F and 0xFF
        // both announce one byte.
        const int pitch = b & 0x7F;
        const int want = pitch == 127 ? 1 : (pitch == 0 || pitch == 126) ? 4 : 7;
        EXPECT_EQ(vbr_lpc10_frame_length(static_cast<uint8_t>(b)), want) << b;
    }
}

TEST(Lpc10Frame, DecoderReadsOnlyTheFrameItsFirstByteAnnounces) {
    // Bytes beyond the announced length are never read: an ASan-checked
    // buffer of exactly that length holds the frame.
    for (uint8_t first : {uint8_t{0xFF}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0x7E}}) {
        const int32_t n = vbr_lpc10_frame_length(first);
        // The buffer ends where the frame ends; 0x80 and 0x7E get four bytes, the other two get
        // one.
        std::vector<uint8_t> frame(static_cast<size_t>(n), 0x55);
        frame[0] = first;
        int32_t length = 0;
        const FrameCodes c = unpack_frame(frame.data(), true, &length);
        EXPECT_EQ(length, n);
        if (n == 1) {
            // A silence frame brings no lag, so the decoded pitch is the value held from before.
            int32_t held = 60;
            const DecodedFrame d = decode_codes(c, true, held);
            EXPECT_EQ(d.voice[0], 0);
            EXPECT_EQ(d.voice[1], 0);
            EXPECT_EQ(d.rms, 1.0f);  // RMS code 0 whatever bit 7 holds
            EXPECT_EQ(d.pitch, 60);
        }
    }
}

TEST(Lpc10Frame, RmsCodes) {
    struct Case {
        float rms;
        int32_t code;
    } cases[] = {{0, 0}, {1023, 31}, {5000, 31}, {1024, 31}, {0.4f, 0},
                 {2, 0}, {3, 1},     {64, 15},   {600, 28}};
    for (const Case &k : cases) {
        // The pitch index counts from 1, so 1 is the smallest valid value; with both halves
        // unvoiced it does not affect the code.
        AnalysedFrame f{{0, 0}, 1, k.rms, {}};
        EXPECT_EQ(quantise(f).rms, k.code) << k.rms;
    }
}

TEST(Lpc10Frame, CoefficientCodes) {
    AnalysedFrame f{{1, 1}, 30, 100, {}};
    f.rc = {0.5f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.9f};
    const FrameCodes c = quantise(f);
    EXPECT_EQ(c.pitch, entau[29]);
    EXPECT_EQ(c.rc[0], entab6[32]);
    // The sign is applied after the table lookup, so 0.5 and -0.5 use the same entry.
    EXPECT_EQ(c.rc[1], -entab6[32]);
    // RC3 at 0: (0 - 1152) * 0.0112 = -12.9 -> -13 -> -13 / 8 - 1 = -2.
    EXPECT_EQ(c.rc[2], -2);
    // RC4 at 0: 2816 * 0.0125 = 35.2 -> 35 / 8 = 4.
    EXPECT_EQ(c.rc[3], 4);
    // RC10 at -0.9: h = -14746, (h + 1920) * 0.0204 = -261.6 -> -127 -> -2.
    EXPECT_EQ(c.rc[9], -2);
    // A code outside its field's signed range would not survive packing; a width of 3 bits allows
    // -4 to 3.
    for (int k = 2; k < 10; ++k) {
        const int w = lpcbits[k];
        EXPECT_GE(c.rc[k], -(1 << (w - 1)));
        EXPECT_LT(c.rc[k], 1 << (w - 1));
    }
}

TEST(Lpc10Frame, PitchCodesOfPartlyVoicedFrames) {
    // When only one half is voiced the code tells which one, 1 for the second and 2 for the first,
    // and the lag of index 30 is not sent.
    AnalysedFrame f{{0, 1}, 30, 100, {}};
    EXPECT_EQ(quantise(f).pitch, 1);
    f.voice = {1, 0};
    EXPECT_EQ(quantise(f).pitch, 2);
    f.voice = {0, 0};
    EXPECT_EQ(quantise(f).pitch, 0);
}

TEST(Lpc10Frame, DecoderVoicingAndHeldPitch) {
    // decode_codes takes this by reference and carries it from frame to frame: it is read when a
    // code has no lag and replaced when one does.
    int32_t held = 60;
    FrameCodes c{};
    c.pitch = 1;
    DecodedFrame d = decode_codes(c, false, held);
    EXPECT_EQ(d.voice[0], 0);
    EXPECT_EQ(d.voice[1], 1);
    EXPECT_EQ(d.pitch, 60);
    c.pitch = 2;
    d = decode_codes(c, false, held);
    EXPECT_EQ(d.voice[0], 1);
    EXPECT_EQ(d.voice[1], 0);
    EXPECT_EQ(d.pitch, 60);

    c.pitch = entau[40];  // lag 80, voiced in both halves: becomes the held pitch
    d = decode_codes(c, false, held);
    EXPECT_EQ(d.pitch, 80);
    EXPECT_EQ(held, 80);
    c.pitch = 1;
    EXPECT_EQ(decode_codes(c, false, held).pitch, 80);
    c.pitch = 0;
    // An unvoiced frame reports the held pitch too and leaves it unchanged for the next partly
    // voiced frame.
    EXPECT_EQ(decode_codes(c, false, held).pitch, 80);
    EXPECT_EQ(held, 80);

    // Codes without a lag: voiced at the held pitch.
    c.pitch = 127;
    // At the fixed rate 127 is not a silence code. The same code read as a variable-rate frame
    // decodes as unvoiced in both halves.
    d = decode_codes(c, false, held);
    EXPECT_EQ(d.voice[0], 1);
    EXPECT_EQ(d.voice[1], 1);
    EXPECT_EQ(d.pitch, 80);
}

TEST(Lpc10Frame, DecodedCoefficients) {
    int32_t held = 60;
    FrameCodes c{};
    c.rms = 31;
    // Picks the largest positive code, the most negative one, which has no positive counterpart in
    // five bits, a zero, and a negative code in a three-bit field.
    c.rc = {15, -16, 0, 0, 0, 0, 0, 0, 0, -2};
    const DecodedFrame d = decode_codes(c, false, held);
    EXPECT_EQ(d.rms, 1024.0f);
    EXPECT_FLOAT_EQ(d.rc[0], 127.0f * 128 / 16384);
    // The sign is kept although the magnitude drops out: the result is -0.03125, not zero and not
    // close to -1.
    EXPECT_FLOAT_EQ(d.rc[1], -4.0f * 128 / 16384);  // magnitude 16 decodes as 0
    // RC3 code 0: trunc(511 * 0.6953 + 1152) = 1507.
    EXPECT_FLOAT_EQ(d.rc[2], 1507.0f / 16384);
    // RC10 code -2: trunc(-12289 * 0.3828 - 1920) = -6624.
    EXPECT_FLOAT_EQ(d.rc[9], -6624.0f / 16384);
    // The lowest RMS code decodes to 1, not to 0.
    c.rms = 0;
    EXPECT_EQ(decode_codes(c, false, held).rms, 1.0f);
}

}  // namespace
}  // namespace sona::lpc10
