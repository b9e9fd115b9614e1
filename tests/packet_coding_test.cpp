// The host layer's packet coding: the block rule of each kind of codec, and
// what a decoder plays for a lost packet.
#include "packet_coding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_error.hpp"

namespace sona::host {
namespace {

// Checks the host layer's block rule, its reading of sequence numbers, its concealment of lost
// packets and its simulated loss. Codecs are looked up by name here, and an unknown name throws,
// which fails the test instead of passing on a null pointer. Where real packets are needed, a
// square wave is encoded as GSM and the packets go to the function or decoder under test. Encoders
// and decoders are made afresh for each case, because numbering and concealment both depend on
// what came before.
const CodecInfo &codec(const char *name) {
    const CodecInfo *c = find_codec(name);
    if (!c) throw std::runtime_error(std::string("no codec ") + name);
    return *c;
}

TEST(CheckBlock, WholeMultiplesWithinTheLimitOnly) {
    struct Case {
        const char *codec;
        int64_t count;
        bool taken;
    };
    // A block must be a positive multiple of the codec's frame: 320 is two GSM frames, 360 two
    // LPC-10 frames of 180, and 161 is odd where ADPCM needs pairs. With u-law any count from 1
    // fits, so its rows show the upper limit of 32000.
    const Case cases[] = {
        {"gsm", 160, true},     {"gsm", 320, true},    {"gsm", 150, false},  {"gsm", 0, false},
        {"adpcm", 162, true},   {"adpcm", 161, false}, {"ulaw", 1, true},    {"ulaw", 32000, true},
        {"ulaw", 32001, false}, {"ulaw", -1, false},   {"lpc10", 360, true}, {"lpc10", 160, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.count));
        if (c.taken) {
            EXPECT_NO_THROW(check_block(codec(c.codec), c.count));
        } else {
            EXPECT_THROW(check_block(codec(c.codec), c.count), Error);
        }
    }
    // A u-law block could be a single sample, so its default is a practical 160, while LPC-10
    // takes its own frame of 180.
    EXPECT_EQ(default_block(codec("ulaw")), 160);
    EXPECT_EQ(default_block(codec("lpc10")), 180);
}

// A square wave with a period of 40 samples, 200 Hz at 8 kHz, loud enough that a concealed block
// after it is clearly not silence.
std::vector<int16_t> tone(size_t n) {
    std::vector<int16_t> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>((i % 40 < 20 ? 1 : -1) * 6000);
    return x;
}

// The sequence numbers the library writes, read back with and without a
// key; none in packets without them or too short to hold one.
TEST(PacketSequence, ReadsWhatTheEncoderNumbered) {
    const sona::Key classic("sequence");
    const sona::Key secure = sona::Key::secure(std::array<uint8_t, 32>{1});
    const auto samples = tone(160);
    // The cast gives the list one element type; a bare nullptr beside the two pointers would not
    // compile.
    for (const sona::Key *key : {static_cast<const sona::Key *>(nullptr), &classic, &secure}) {
        for (const int numbered : {1, 0}) {
            SCOPED_TRACE(testing::Message() << (key == &secure    ? "secure key"
                                                : key == &classic ? "classic key"
                                                                  : "no key")
                                            << (numbered ? ", numbered" : ""));
            auto enc = sona::Encoder::make();
            ASSERT_EQ(enc.set_codec(sona::Codec::gsm), 160);
            enc.hint(sona::Hint::sequence, numbered);
            std::vector<uint8_t> packet(packet_capacity(160, key));
            for (int k = 0; k < 3; ++k) {
                const int32_t n = enc.encode(samples, packet, key);
                ASSERT_GT(n, 0);
                const auto s = packet_sequence(std::span(packet).first(static_cast<size_t>(n)));
                // Packets under a secure key are numbered even when the hint is off. Numbers start
                // at 0 because the encoder is new for each case.
                if (numbered || key == &secure) {
                    ASSERT_TRUE(s.has_value());
                    EXPECT_EQ(*s, k);
                } else {
                    EXPECT_FALSE(s.has_value());
                }
            }
        }
    }
    // The flag promises a two-byte number after the codec byte, but only one byte follows, so
    // reading it would run past the end.
    const std::array<uint8_t, 2> short_packet = {SONA_CODEC_GSM | SONA_PACKET_SEQUENCE, 0};
    EXPECT_FALSE(packet_sequence(short_packet).has_value());
    EXPECT_FALSE(packet_sequence({}).has_value());
}

TEST(PacketDecoder, LossBeforeTheFirstPacketIsSilenceOfTheLostBlock) {
    PacketDecoder decoder(nullptr, UINT64_MAX);
    const auto silence = decoder.conceal(160);
    ASSERT_EQ(silence.size(), 160u);
    EXPECT_TRUE(std::ranges::all_of(silence, [](int16_t s) { return s == 0; }));
    // Concealed samples count towards the total just as decoded ones do.
    EXPECT_EQ(decoder.samples(), 160u);
}

TEST(PacketDecoder, LossAfterAPacketCarriesTheSoundOn) {
    PacketEncoder encoder(codec("gsm"), 160, nullptr);
    PacketDecoder decoder(nullptr, UINT64_MAX);
    const auto block = tone(160);
    // Several packets give the decoder a settled sound to continue from.
    for (int i = 0; i < 10; ++i) {
        const auto encoded = encoder.encode(block);
        const std::vector<uint8_t> packet(encoded.begin(), encoded.end());
        ASSERT_EQ(decoder.decode(packet).size(), 160u);
    }
    const auto stand_in = decoder.conceal(160);
    ASSERT_EQ(stand_in.size(), 160u);
    EXPECT_TRUE(std::ranges::any_of(stand_in, [](int16_t s) { return s != 0; }));
}

TEST(RandomLoss, SameSeedSameLosses) {
    RandomLoss a(0.3, 7), b(0.3, 7), none(0, 7);
    int lost = 0;
    for (int i = 0; i < 1000; ++i) {
        const bool x = a.next();
        EXPECT_EQ(x, b.next());
        EXPECT_FALSE(none.next());
        lost += x;
    }
    // About 300 losses are expected, with a standard deviation near 14.5, so the bounds are loose;
    // the fixed seed repeats the same draws on every run.
    EXPECT_GT(lost, 200);
    EXPECT_LT(lost, 400);
}

}  // namespace
}  // namespace sona::host
