// Settings of a state's own: encoder and decoder states that have had a
// hint of their own follow it, not sona_state; the others follow
// sona_state.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "packet_support.hpp"
#include "sona.hpp"

namespace {

using sona::test::PacketTest;

class StateSettings : public PacketTest {
protected:
    // The codec id of the packet one silent 160-sample block gives, or 0 for none.
    static int packet_kind(SonaEncState *e) {
        const std::vector<int16_t> quiet(160, 0);
        std::vector<uint8_t> packet(512);
        const int n = sonaPacketEncode(packet.data(), 160, quiet.data(), 512, nullptr, e);
        return n > 0 ? packet[0] & SONA_PACKET_CODEC_MASK : 0;
    }
};

TEST_F(StateSettings, EncoderWithItsOwnHintsLeavesTheOthersToSonaState) {
    SonaEncState *own = sonaNewEncState();
    sonaEncStateSetCodec(own, SONA_CODEC_ULAW);
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    sonaEncStateHint(own, SONA_HINT_VOX, 1);
    sonaEncStateHint(own, SONA_HINT_SILENCE, 1);
    EXPECT_EQ(packet_kind(own), SONA_CODEC_SILENCE);
    EXPECT_EQ(packet_kind(enc), SONA_CODEC_ULAW);

    // sona_state now asks for voice activation without silence packets:
    // only the encoder that follows it changes.
    sonaHint(SONA_HINT_VOX, 1);
    sonaHint(SONA_HINT_SILENCE, 0);
    EXPECT_EQ(packet_kind(own), SONA_CODEC_SILENCE);
    EXPECT_EQ(packet_kind(enc), 0);
    sonaDeleteEncState(own);
}

TEST_F(StateSettings, FirstHintCopiesSonaStateAsItIsThen) {
    sonaHint(SONA_HINT_VOX, 1);
    sonaHint(SONA_HINT_SILENCE, 1);
    sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
    sonaEncStateHint(enc, SONA_HINT_SEQUENCE, 0);  // keeps the voice activation it copied
    sonaHint(SONA_HINT_VOX, 0);
    std::vector<uint8_t> packet(512);
    const std::vector<int16_t> quiet(160, 0);
    const int n = sonaPacketEncode(packet.data(), 160, quiet.data(), 512, nullptr, enc);
    ASSERT_EQ(n, 3);  // a silence packet without a sequence number
    EXPECT_EQ(packet[0], SONA_CODEC_SILENCE);
}

TEST_F(StateSettings, NullStatesAreIgnored) {
    sonaEncStateHint(nullptr, SONA_HINT_VOX, 1);
    sonaDecStateHint(nullptr, SONA_HINT_SILENCE, 1);
    sona::Encoder e = sona::Encoder::make();
    e.hint(sona::Hint::quality_low);
    EXPECT_EQ(sona_state.celp_search_size, saved.celp_search_size);
}

// The samples one silence packet of 400 samples decodes to.
std::vector<int16_t> silence_samples(SonaDecState *d) {
    std::vector<uint8_t> packet = {SONA_CODEC_SILENCE, 0x01, 0x90};
    std::vector<int16_t> out(400);
    const int m = sonaPacketDecode(packet.data(), 3, out.data(), 400, nullptr, d);
    out.resize(static_cast<size_t>(m));
    return out;
}

TEST_F(StateSettings, DecoderWithItsOwnHintsHasItsOwnComfortNoise) {
    // The process-wide generator, fresh on a new thread, and a decoder's own,
    // fresh in a new state, give the same noise.
    sonaHint(SONA_HINT_SILENCE, 1);
    sonaHint(SONA_HINT_NOISE_LEVEL, 600);
    std::vector<int16_t> shared;
    std::thread([&] {
        SonaDecState *d = sonaNewDecState();
        shared = silence_samples(d);
        sonaDeleteDecState(d);
    }).join();

    sonaDecStateHint(dec, SONA_HINT_NOISE_LEVEL, 600);
    SonaDecState *follower = sonaNewDecState();
    silence_samples(follower);  // draws from this thread's generator only
    EXPECT_EQ(silence_samples(dec), shared);

    // Only the decoder that follows sona_state turns to plain silence.
    sonaHint(SONA_HINT_SILENCE, 0);
    EXPECT_EQ(silence_samples(follower), std::vector<int16_t>(400, 0));
    EXPECT_NE(silence_samples(dec), std::vector<int16_t>(400, 0));
    sonaDeleteDecState(follower);
}

}  // namespace
