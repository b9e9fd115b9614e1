/*
 * Exercises the C++ owners of sona.hpp: compile-time checks of their move and const rules, then
 * encoding, decoding, signing and the small utilities through spans. Failures are expected as
 * results, such as a zero length, false or an empty owner, and not as exceptions. Packets are
 * coded into larger buffers and cut to the returned length before they are decoded.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "sona.hpp"
#include "support/signals.hpp"

namespace {

// Copying must not compile, since two owners would release the same record. The nothrow moves let
// containers such as std::vector move owners when they grow.
template <typename T>
constexpr bool move_only =
    std::is_nothrow_move_constructible_v<T> &&std::is_nothrow_move_assignable_v<T> &&
    !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T>;
static_assert(move_only<sona::Encoder> && move_only<sona::Decoder> && move_only<sona::Key> &&
              move_only<sona::Salt> && move_only<sona::Vox> && move_only<sona::Agc> &&
              move_only<sona::RateConverter>);

// get() hands out a read-only record from a const owner.
static_assert(
    std::is_same_v<decltype(std::declval<const sona::Encoder &>().get()), const SonaEncState *>);
static_assert(std::is_same_v<decltype(std::declval<sona::Encoder &>().get()), SonaEncState *>);
static_assert(std::is_same_v<decltype(std::declval<const sona::Key &>().get()), const SonaKey *>);

// The typed ids are the packet format's ids.
static_assert(static_cast<int32_t>(sona::Codec::lpc10) == SONA_CODEC_LPC10 &&
              static_cast<int32_t>(sona::Codec::gsm) == SONA_CODEC_GSM &&
              static_cast<int32_t>(sona::Codec::celp_2300) == SONA_CODEC_CELP_2300 &&
              static_cast<int32_t>(sona::Codec::vbr_lpc10) == SONA_CODEC_VBR_LPC10 &&
              static_cast<int32_t>(sona::Codec::silence) == SONA_CODEC_SILENCE);

TEST(Wrapper, EncodeDecodeWithKeyThroughOwners) {
    auto salt = sona::Salt::make();
    ASSERT_TRUE(salt);
    sona::Key key("wrapper", salt.bytes());
    auto enc = sona::Encoder::make();
    auto dec = sona::Decoder::make();
    ASSERT_TRUE(enc && dec && key);
    ASSERT_EQ(enc.set_codec(sona::Codec::adpcm), 0);
    const auto in = sona::test::vowel(200, 0.02);
    std::vector<uint8_t> packet(200);
    const int32_t n = enc.encode(in, packet, &key);
    // 3 header bytes, then 80 bytes for 160 samples of 4 bits plus 3 bytes of coder state, then
    // the 4 signature bytes.
    ASSERT_EQ(n, 3 + 83 + 4);
    EXPECT_TRUE(sona::packet_is_voice(std::span(packet).first(n)));
    std::vector<int16_t> out(160);
    EXPECT_EQ(dec.decode(std::span(packet).first(n), out, &key), 160);
    EXPECT_EQ(dec.codec(), sona::Codec::adpcm);
    EXPECT_GT(sona::test::snr_db(in, out), 8);
    // Too small a packet buffer is a result, not an exception.
    EXPECT_EQ(enc.encode(in, std::span(packet).first(10), &key), 0);
}

TEST(Wrapper, MovesTransferOwnershipOnce) {
    auto a = sona::Encoder::make();
    SonaEncState *raw = a.get();
    sona::Encoder b = std::move(a);
    EXPECT_FALSE(a);
    // The same address shows that the record changed hands and was not rebuilt.
    EXPECT_EQ(b.get(), raw);
    b = sona::Encoder::make();  // releases the first record
    EXPECT_NE(b.get(), nullptr);
    sona::RateConverter r(8000, 16000), s;
    s = std::move(r);
    std::vector<int16_t> in(10, 100), out(30);
    // 10 samples at 8000 become about 20 at 16000, so the 30 places in `out` do not hold back the
    // input.
    EXPECT_EQ(s.flow(in, out).consumed, 10);
    EXPECT_EQ(r.flow(in, out).written, 0) << "a moved-from owner is empty";
}

TEST(Wrapper, DecoderFollowsTypedCodecs) {
    auto enc = sona::Encoder::make();
    auto dec = sona::Decoder::make();
    ASSERT_TRUE(enc && dec);
    EXPECT_EQ(dec.codec(), sona::Codec::none);
    // A successful set_codec() returns the frame length: 160 samples here, but 0 for ADPCM above,
    // which codes blocks of any length.
    ASSERT_EQ(enc.set_codec(sona::Codec::gsm), 160);
    std::vector<uint8_t> packet(64);
    const int32_t n = enc.encode(sona::test::vowel(160, 0.02), packet);
    ASSERT_EQ(n, 3 + 33);
    std::vector<int16_t> out(160);
    EXPECT_EQ(dec.decode(std::span(packet).first(n), out), 160);
    EXPECT_EQ(dec.codec(), sona::Codec::gsm);
    EXPECT_TRUE(dec.set_codec(sona::Codec::celp_4500));
    EXPECT_EQ(dec.codec(), sona::Codec::celp_4500);
    // One byte short of the 36, so the GSM frame is incomplete.
    EXPECT_FALSE(sona::packet_is_voice(std::span(packet).first(n - 1)));
}

TEST(Wrapper, SignaturesAnswerYesOrNo) {
    sona::Key key("wrapper signatures");
    ASSERT_TRUE(key);
    std::vector<uint8_t> packet = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0};
    EXPECT_FALSE(key.sign(packet, 7)) << "no room for the 4 signature bytes";
    EXPECT_FALSE(key.sign(packet, 0));
    // 6 data bytes and 4 signature bytes fill the 10-byte packet exactly, while a length of 7
    // would need 11.
    ASSERT_TRUE(key.sign(packet, 6));
    EXPECT_TRUE(key.authenticate(packet));
    // One flipped bit in the signed part is enough to make the signature fail.
    packet[2] ^= 1;
    EXPECT_FALSE(key.authenticate(packet));
}

TEST(Wrapper, UtilitiesTakeSpans) {
    sona::Vox vox(0, 300);
    std::vector<int16_t> loud(160, 3000), quiet(160, 10);
    EXPECT_TRUE(vox.is_voice(loud));
    EXPECT_FALSE(vox.is_voice(quiet));
    sona::Agc agc(1.0f);
    agc.process(loud);
    // A gain of 1.0 has to leave the samples as they are, and the mix below counts on that.
    EXPECT_EQ(loud[0], 3000);
    std::vector<int16_t> out(160);
    // Bare pointers carry no length, so both inputs are made as long as `out`.
    const int16_t *inputs[] = {loud.data(), quiet.data()};
    sona::mix(out, inputs);
    EXPECT_EQ(out[0], 3010);
}

}  // namespace
