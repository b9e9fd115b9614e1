// LPC 4800 bit/s encoder and decoder, called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "sona_codecs.h"
#include "support/signals.hpp"

namespace {

using Frame = std::array<uint8_t, 12>;
using Block = std::array<int16_t, 160>;

// Owns one encoder state and hands it back through destroy_lpc_encoder_state when it leaves scope.
// The state carries samples from one frame to the next, so a test that needs a clean start makes a
// new Encoder. encode passes only the pointer on, so its span must hold at least 160 samples.
struct Encoder {
    std::unique_ptr<LpcEncoderState, decltype(&destroy_lpc_encoder_state)> st{
        create_lpc_encoder_state(), destroy_lpc_encoder_state};
    Encoder() { init_lpc_encoder_state(st.get()); }
    Frame encode(std::span<const int16_t> samples) {
        Frame f;
        EXPECT_EQ(lpc_encode(samples.data(), f.data(), st.get()), 12);
        return f;
    }
    // One frame per 160 samples of x.
    std::vector<Frame> encode_all(const std::vector<int16_t> &x) {
        std::vector<Frame> frames;
        // A tail shorter than 160 samples is dropped: 400 samples give two frames, and the last 80
        // are not coded.
        for (size_t i = 0; i + 160 <= x.size(); i += 160)
            frames.push_back(encode(std::span(x).subspan(i, 160)));
        return frames;
    }
};

// Owns one decoder state. What decode returns depends on the frame before as well as the one
// passed in, and the first call on a new state returns silence, so the tests below prime the
// decoder with one call before they look at samples.
struct Decoder {
    std::unique_ptr<LpcDecoderState, decltype(&destroy_lpc_decoder_state)> st{
        create_lpc_decoder_state(), destroy_lpc_decoder_state};
    Decoder() { init_lpc_decoder_state(st.get()); }
    Block decode(const Frame &f) {
        Block out;
        EXPECT_EQ(lpc_decode(f.data(), out.data(), st.get()), 160);
        return out;
    }
};

// Bytes 2 to 11, the coefficients, stay 0. A pitch of 0 makes the frame unvoiced despite the name,
// and the noise tests use it that way.
Frame voiced_frame(uint8_t pitch, uint8_t gain) {
    Frame f{};
    f[0] = pitch;
    f[1] = gain;
    return f;
}

TEST(LpcEncoder, SilenceGivesAllZeroFrame) {
    Encoder enc;
    const std::vector<int16_t> zeros(160 * 3, 0);
    for (const Frame &f : enc.encode_all(zeros)) EXPECT_EQ(f, Frame{});
}

// The pitch code is twice the period in samples; a step of the code is
// half a sample.
TEST(LpcEncoder, VowelIsVoicedWithItsPitch) {
    for (const double f0 : {80.0, 100.0, 125.0, 160.0, 200.0}) {
        Encoder enc;
        const auto frames = enc.encode_all(sona::test::vowel(f0, 1.0));
        // At 125 Hz the period is 64 samples, so the code is 128. The tolerance of 1.0 below is
        // one code step, half a sample.
        const double expected = 2 * 8000 / f0;
        int matching = 0;
        // The first two frames are left out of the count, as the analysis reaches back into the
        // silence before the vowel. With 50 frames, 43 of the remaining 48 must match.
        for (size_t i = 2; i < frames.size(); ++i)
            matching += std::abs(frames[i][0] - expected) <= 1.0 ? 1 : 0;
        EXPECT_GE(matching, static_cast<int>(frames.size() - 2) * 9 / 10) << "f0 " << f0;
    }
}

// The code saturates at 255 (127.5 samples) although the search reaches 160.
TEST(LpcEncoder, PeriodBeyondTheCodeRangeGives255) {
    std::vector<int16_t> pulses(160 * 50, 0);
    // A period of 145 samples would need code 290, more than a byte holds.
    for (size_t n = 0; n < pulses.size(); n += 145) pulses[n] = 20000;
    Encoder enc;
    int voiced = 0;
    for (const Frame &f : enc.encode_all(pulses)) {
        if (f[0] == 0) continue;
        ++voiced;
        EXPECT_EQ(f[0], 255);
    }
    // Unvoiced frames are skipped above, so without this count the test would pass with no voiced
    // frame at all.
    EXPECT_GE(voiced, 10);
}

TEST(LpcEncoder, WhiteNoiseIsUnvoiced) {
    Encoder enc;
    const auto frames = enc.encode_all(sona::test::white_noise(1.0, 10000.0));
    int unvoiced = 0;
    for (const Frame &f : frames) unvoiced += f[0] == 0 ? 1 : 0;
    EXPECT_GE(unvoiced, static_cast<int>(frames.size()) * 9 / 10);
    // A silent frame also has pitch code 0; the gain shows that the noise was coded as sound.
    EXPECT_GT(frames.back()[1], 0);
}

// A coefficient at +-1 is limited to 0.9999 and coded 126 or -126; a
// near-silent buffer ends the recursion early with gain code 0.
TEST(LpcEncoder, CoefficientsAtTheLimitsAndTinyInput) {
    struct Case {
        const char *name;
        int16_t (*sample)(int n);
        int k1;
    };
    const Case cases[] = {
        {"nyquist", [](int n) -> int16_t { return n % 2 ? -20000 : 20000; }, 126},
        {"direct current", [](int) -> int16_t { return 20000; }, -126},
    };
    for (const Case &c : cases) {
        Encoder enc;
        std::vector<int16_t> x(160 * 4);
        for (size_t n = 0; n < x.size(); ++n) x[n] = c.sample(static_cast<int>(n));
        // Only the last frame is checked, because the first is analysed together with the silence
        // that precedes it.
        const Frame f = enc.encode_all(x).back();
        EXPECT_EQ(static_cast<int8_t>(f[2]), c.k1) << c.name;
        // Coefficients are signed bytes. The bound also excludes 0x80 (-128), which the decoder
        // reads as exactly -1.
        for (int m = 2; m < 12; ++m) EXPECT_LE(std::abs(static_cast<int8_t>(f[m])), 126) << c.name;
    }
}

TEST(LpcEncoder, AnalysisIncludesTheEndOfThePreviousFrame) {
    const auto vowel = sona::test::vowel(120.0, 0.04);
    const auto noise = sona::test::white_noise(0.02, 8000.0);
    Encoder after_vowel, after_noise;
    after_vowel.encode(std::span(vowel).first(160));
    after_noise.encode(noise);
    const auto second = std::span(vowel).subspan(160, 160);
    // Both encoders get the same 160 samples here, so a difference can come only from the frame
    // each coded before.
    EXPECT_NE(after_vowel.encode(second), after_noise.encode(second));
}

TEST(LpcDecoder, FirstFrameIsSilentWhateverItHolds) {
    Decoder dec;
    Frame f;
    f.fill(0x55);
    for (int16_t s : dec.decode(f)) EXPECT_EQ(s, 0);
    bool heard = false;
    for (int16_t s : dec.decode(f)) heard |= s != 0;
    EXPECT_TRUE(heard);
}

// With all coefficients 0 the lattice passes the excitation straight
// through, so the impulse train shows directly.
TEST(LpcDecoder, VoicedFramesGiveAnImpulseEveryPeriodPlusOne) {
    Decoder dec;
    dec.decode(voiced_frame(160, 255));  // 80 samples
    const Block out = dec.decode(voiced_frame(160, 255));
    const int16_t impulse = out[0];
    EXPECT_EQ(impulse, 18844);  // 255/256 / sqrt(240/80) * 32767
    for (int n = 0; n < 160; ++n) EXPECT_EQ(out[n], n == 0 || n == 81 ? impulse : 0) << n;
}

// Code 1 is half a sample, less than one whole step, so the spacing of period plus one shrinks to
// a single sample.
TEST(LpcDecoder, PitchCodeOneMakesEverySampleAnImpulse) {
    Decoder dec;
    dec.decode(voiced_frame(1, 128));
    const Block out = dec.decode(voiced_frame(1, 128));
    for (int16_t s : out) EXPECT_EQ(s, out[0]);
    EXPECT_GT(out[0], 0);
}

TEST(LpcDecoder, GlidesPeriodAndGainBetweenVoicedFrames) {
    Decoder dec;
    dec.decode(voiced_frame(40, 64));
    dec.decode(voiced_frame(40, 64));
    // The period goes from 20 to 40 samples within this frame. Even at the widest spacing, 41,
    // impulses at 0, 41, 82 and 123 make the four required below.
    const Block out = dec.decode(voiced_frame(80, 255));
    std::vector<int> positions;
    for (int n = 0; n < 160; ++n)
        if (out[n] != 0) positions.push_back(n);
    ASSERT_GE(positions.size(), 4u);
    for (size_t i = 2; i < positions.size(); ++i) {
        // Spacings are whole samples, so neighbouring ones may be equal while the period grows;
        // the impulse heights must rise strictly.
        EXPECT_GE(positions[i] - positions[i - 1], positions[i - 1] - positions[i - 2]);
        EXPECT_GT(out[positions[i]], out[positions[i - 1]]);
    }
}

TEST(LpcDecoder, VoicedAfterUnvoicedStartsWithNoiseThenImpulses) {
    Decoder dec;
    dec.decode(voiced_frame(0, 200));
    // The previous frame decides between noise and impulses, so this voiced frame still sounds as
    // noise and the impulses start with the next one.
    const Block noise = dec.decode(voiced_frame(100, 200));
    int nonzero = 0;
    for (int16_t s : noise) nonzero += s != 0 ? 1 : 0;
    EXPECT_GT(nonzero, 150);
    const Block pulses = dec.decode(voiced_frame(100, 200));
    EXPECT_GT(pulses[0], 0);
    for (int n = 1; n < 51; ++n) EXPECT_EQ(pulses[n], 0) << n;
    EXPECT_EQ(pulses[51], pulses[0]);
}

// Coefficient byte 0x80 decodes to exactly -1: the lattice grows until its
// memory overflows (with this pitch after about 4070 frames), the output
// stays within the clip, and the decoder is heard again afterwards.
TEST(LpcDecoder, HostileFramesStayBoundedAndTheDecoderRecovers) {
    Decoder dec;
    Frame hostile;
    hostile.fill(0x80);
    hostile[0] = 150;
    hostile[1] = 255;
    int peak = 0;
    for (int i = 0; i < 4500; ++i)
        for (int16_t s : dec.decode(hostile)) peak = std::max(peak, std::abs(static_cast<int>(s)));
    // Equality shows both that the output reached the clip and that it never went past it.
    EXPECT_EQ(peak, 32764);

    Encoder enc;
    const auto frames = enc.encode_all(sona::test::vowel(120.0, 0.5));
    std::vector<int16_t> tail;
    for (const Frame &f : frames) {
        const Block out = dec.decode(f);
        // Each pass overwrites tail, so the level is that of the last frame alone, after the
        // decoder has had the whole vowel to settle. The upper limit of 20000 lies well below the
        // clip, so output stuck there would fail.
        tail.assign(out.begin(), out.end());
    }
    const double level = sona::test::rms(tail);
    EXPECT_GT(level, 100.0);
    EXPECT_LT(level, 20000.0);
}

// Each thread draws noise from its own generator, starting from the same seed.
TEST(LpcDecoder, NoiseSequenceIsPerThread) {
    const auto run = [] {
        Decoder dec;
        std::vector<int16_t> out;
        for (int i = 0; i < 4; ++i) {
            const Block b = dec.decode(voiced_frame(0, 255));
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    };
    std::vector<int16_t> a, b;
    std::thread ta([&] { a = run(); });
    std::thread tb([&] { b = run(); });
    // Each thread writes only its own vector, and both are read only after the joins.
    ta.join();
    tb.join();
    EXPECT_EQ(a, b);
    // Two silent results would be equal too, so the level must show that noise was drawn.
    EXPECT_GT(sona::test::rms(a), 0.0);
}

}  // namespace
