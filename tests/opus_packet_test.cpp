// Opus packets through the packet layer: block rules, round trips with and
// without keys and sequence numbers, the settings, and payloads that
// libopus decodes directly to the same samples.
#include <opus/opus.h>

#include <array>
#include <cmath>
#include <vector>

#include "packet_support.hpp"
#include "robustness_support.hpp"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

// Sends Opus blocks at 8, 16 and 48 kHz through the packet layer and compares what comes back with
// the input or with libopus called directly. Samples pass through encode() into a packet whose
// first byte names the codec, and through decode() back to samples, on the encoder and decoder
// states of the base fixture. The codec has to be set on the encoder before the first block: SetUp
// does it for the 8 kHz tests, the wider ones do it themselves. Tests that read the payload or
// count its bytes first turn sequence numbers off in the process-wide settings, which the base
// fixture restores.
class OpusPackets : public sona::test::PacketTest {
protected:
    static constexpr std::array<uint8_t, 16> kSalt = {9, 8, 7, 6, 5, 4, 3, 2,
                                                      1, 0, 1, 2, 3, 4, 5, 6};
    // Two seconds of signal. The bit rate test divides its byte count by this length, so the two
    // must change together.
    std::vector<int16_t> speech = sona::test::speech_like(2.0);

    // The returned 160 is the block step, 20 ms at 8 kHz. A failed assertion here makes GoogleTest
    // skip the test body, so no test runs with another codec.
    void SetUp() override { ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_OPUS), 160); }

    // Copies the samples out. The caller keeps at + count within the signal, as nothing here
    // checks it.
    std::vector<int16_t> block(size_t at, size_t count) const {
        return {speech.begin() + static_cast<long>(at),
                speech.begin() + static_cast<long>(at + count)};
    }
};

TEST_F(OpusPackets, BlocksOfTwentyToHundredTwentyMillisecondsRoundTrip) {
    sona::Key key("opus pass phrase", kSalt);
    // All twenty combinations run on the same encoder and decoder, so the codec's state carries
    // over from one block length, key and numbering to the next.
    for (int sequence : {0, 1})
        for (const SonaKey *k : std::array<const SonaKey *, 2>{nullptr, key.get()})
            for (size_t count : {160u, 320u, 480u, 640u, 960u}) {
                SCOPED_TRACE(testing::Message()
                             << count << " samples, sequence " << sequence << (k ? ", keyed" : ""));
                sona_state.use_sequence = sequence;
                size_t decoded = 0;
                for (size_t at = 0; at + count <= speech.size(); at += count) {
                    const auto packet = encode(block(at, count), k);
                    // One byte would be the codec byte alone, with no Opus data after it.
                    ASSERT_GT(packet.size(), 1u);
                    EXPECT_EQ(packet[0] & SONA_PACKET_CODEC_MASK, SONA_CODEC_OPUS);
                    EXPECT_EQ(sonaPacketIsVoice(packet.data(), static_cast<int>(packet.size())), 1);
                    decoded += decode(packet, k).size();
                }
                // The loop drops a tail shorter than a block, and so does the integer division:
                // 16000 samples in blocks of 960 give 16 packets and 15360 samples.
                EXPECT_EQ(decoded, speech.size() / count * count);
            }
}

TEST_F(OpusPackets, OtherBlockLengthsMakeNoPacket) {
    // Nothing at all, half a step, one sample either side of a step, five and a half steps (880),
    // and seven steps (1120), which is past the 960 samples of 120 ms.
    for (size_t count : {0u, 80u, 159u, 161u, 800u + 80u, 1120u})
        EXPECT_TRUE(encode(std::vector<int16_t>(count, 100)).empty()) << count;
}

TEST_F(OpusPackets, PayloadIsAnOpusPacketThatLibopusDecodesAlike) {
    sona_state.use_sequence = 0;
    int error = 0;
    // An Opus decoder keeps state between packets, so this one and the fixture's must both start
    // fresh and see the same packets in the same order for the samples to match exactly.
    OpusDecoder *direct = opus_decoder_create(8000, 1, &error);
    ASSERT_EQ(error, OPUS_OK);
    std::array<int16_t, 960> expected;
    for (size_t at = 0; at + 480 <= speech.size(); at += 480) {
        const auto packet = encode(block(at, 480));
        ASSERT_GT(packet.size(), 1u);
        // With neither key nor sequence number the overhead is the single codec byte, so the Opus
        // data starts at offset 1.
        const int n = opus_decode(direct, packet.data() + 1, static_cast<int>(packet.size()) - 1,
                                  expected.data(), 960, 0);
        ASSERT_EQ(n, 480);
        const auto got = decode(packet);
        ASSERT_EQ(got, std::vector<int16_t>(expected.begin(), expected.begin() + n));
    }
    opus_decoder_destroy(direct);
}

TEST_F(OpusPackets, BitRateHintsChangeThePacketSize) {
    sona_state.use_sequence = 0;
    // Uses an encoder of its own for each rate, so neither the hint nor the adapted state of one
    // run reaches the next. The total includes the codec byte of each packet: at 50 packets a
    // second that adds 400 bit/s to the Opus rate.
    const auto bytes_at = [&](int bit_rate) {
        SonaEncState *e = sonaNewEncState();
        sonaEncStateSetCodec(e, SONA_CODEC_OPUS);
        sonaEncStateHint(e, SONA_HINT_OPUS_BITRATE, bit_rate);
        size_t total = 0;
        std::vector<uint8_t> packet(512);
        for (size_t at = 0; at + 160 <= speech.size(); at += 160)
            total += static_cast<size_t>(
                sonaPacketEncode(packet.data(), 160, speech.data() + at, 512, nullptr, e));
        sonaDeleteEncState(e);
        return static_cast<double>(total) * 8 / 2.0;  // bit/s over two seconds
    };
    const double low = bytes_at(6000), high = bytes_at(40000);
    // The bounds are wide because the encoder varies its packet sizes around the requested rate;
    // 48000 allows a fifth more than the 40000 asked for.
    EXPECT_LT(low, 12000);
    EXPECT_GT(high, 2 * low);
    EXPECT_LT(high, 48000);
}

TEST_F(OpusPackets, DecodedSpeechKeepsItsLevel) {
    std::vector<int16_t> out;
    for (size_t at = 0; at + 160 <= speech.size(); at += 160) {
        const auto samples = decode(encode(block(at, 160)));
        out.insert(out.end(), samples.begin(), samples.end());
    }
    // Levels are compared rather than samples, since a lossy codec with a delay of its own does
    // not return the waveform sample for sample.
    const double ratio = sona::test::rms(out) / sona::test::rms(speech);
    EXPECT_GT(ratio, 0.7);
    EXPECT_LT(ratio, 1.3);
}

TEST_F(OpusPackets, CodecInfoDescribesIt) {
    SonaCodecInfo info{};
    ASSERT_EQ(sonaCodecInfo(SONA_CODEC_OPUS, &info), 1);
    EXPECT_STREQ(info.name, "opus");
    EXPECT_EQ(info.samples_per_frame, 160);
    EXPECT_EQ(info.variable_frames, 1);
    EXPECT_EQ(info.bit_rate, 12000);
}

TEST_F(OpusPackets, ExpectedLossAddsRedundancyTheDecoderRecovers) {
    // Packets of an encoder told to expect loss carry the one before them
    // (libopus adds it where the bit rate leaves room: at 20 % loss in
    // narrowband, from about 16000 bit/s); the playout buffer decodes a lost
    // packet from the next one's.
    sona_state.use_sequence = 1;
    sonaEncStateHint(enc, SONA_HINT_OPUS_EXPECTED_LOSS, 20);
    sonaEncStateHint(enc, SONA_HINT_OPUS_BITRATE, 24000);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at + 160 <= speech.size(); at += 160)
        packets.push_back(encode(block(at, 160)));
    SonaPlayout *pb = sonaNewPlayout(dec, nullptr);
    ASSERT_NE(pb, nullptr);
    std::vector<int16_t> out(160);
    for (size_t i = 0; i < packets.size(); ++i) {
        const int64_t t = static_cast<int64_t>(i) * 20;
        // Packets 2, 7, 12 and so on are never put in, so two losses never touch and the packet
        // after each one arrives to supply the redundancy.
        if (i % 5 != 2)
            sonaPlayoutPut(pb, packets[i].data(), static_cast<int32_t>(packets[i].size()), t);
        sonaPlayoutGet(pb, out.data(), 160, t);
    }
    SonaPlayoutStats stats{};
    sonaPlayoutGetStats(pb, &stats);
    // The playout buffer was built on the fixture's decoder state, so it goes before TearDown
    // deletes that state.
    sonaDeletePlayout(pb);
    const int64_t lost = static_cast<int64_t>(packets.size() / 5);
    // With 100 packets 20 are lost, and from 15 to 21 recoveries pass. The slack below is for
    // packets in which libopus put no redundancy.
    EXPECT_GE(stats.packets_recovered, lost * 3 / 4);
    EXPECT_LE(stats.packets_recovered, lost + 1);
}

// The wideband and fullband ids: blocks and decoded samples at their rate.
struct WideOpus {
    int32_t codec;
    int32_t rate;
};

class WideOpusPackets : public sona::test::PacketTest,
                        public testing::WithParamInterface<WideOpus> {
protected:
    // Samples in 20 ms: 320 at 16000 Hz and 960 at 48000 Hz.
    int32_t step() const { return GetParam().rate / 50; }
    std::vector<int16_t> speech() const {
        return sona::test::at_codec_rate(sona::test::speech_like(2.0), GetParam().codec);
    }
};

TEST_P(WideOpusPackets, BlocksOfTwentyToHundredTwentyMillisecondsAtTheCodecsRate) {
    ASSERT_EQ(sonaEncStateSetCodec(enc, GetParam().codec), step());
    SonaCodecInfo info{};
    ASSERT_EQ(sonaCodecInfo(GetParam().codec, &info), 1);
    EXPECT_EQ(info.sample_rate, GetParam().rate);
    EXPECT_EQ(info.samples_per_frame, step());
    const auto x = speech();
    for (int32_t steps = 1; steps <= 6; ++steps) {
        const auto n = static_cast<size_t>(steps * step());
        const auto packet = encode({x.begin(), x.begin() + static_cast<long>(n)});
        ASSERT_GT(packet.size(), 1u) << steps;
        EXPECT_EQ(decode(packet).size(), n);
        // The rate is read after decoding because the decoder learns the codec from the packet;
        // nothing here sets it beforehand.
        EXPECT_EQ(sonaDecStateSampleRate(dec), GetParam().rate);
    }
    // Half a step, one sample either side of a step, and 140 ms, one step past the longest block.
    for (const int32_t n : {step() / 2, step() - 1, step() + 1, 7 * step()})
        EXPECT_TRUE(encode(std::vector<int16_t>(static_cast<size_t>(n), 100)).empty()) << n;
}

TEST_P(WideOpusPackets, PayloadIsAnOpusPacketThatLibopusDecodesAlikeAtTheSameRate) {
    ASSERT_EQ(sonaEncStateSetCodec(enc, GetParam().codec), step());
    sona_state.use_sequence = 0;
    sonaEncStateHint(enc, SONA_HINT_OPUS_BITRATE, 24000);
    int error = 0;
    OpusDecoder *direct = opus_decoder_create(GetParam().rate, 1, &error);
    ASSERT_EQ(error, OPUS_OK);
    const auto x = speech();
    const auto n = static_cast<size_t>(step());
    // Room for 120 ms, the longest an Opus packet can last, though each packet here holds a single
    // step.
    std::vector<int16_t> expected(6 * n);
    double energy = 0;
    for (size_t at = 0; at + n <= x.size(); at += n) {
        const auto packet =
            encode({x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + n)});
        ASSERT_GT(packet.size(), 1u);
        const int got = opus_decode(direct, packet.data() + 1, static_cast<int>(packet.size()) - 1,
                                    expected.data(), static_cast<int>(expected.size()), 0);
        ASSERT_EQ(got, static_cast<int>(n));
        const auto ours = decode(packet);
        ASSERT_EQ(ours, std::vector<int16_t>(expected.begin(), expected.begin() + got));
        energy += sona::test::rms(ours);
    }
    opus_decoder_destroy(direct);
    // Two decoders that both gave silence would agree as well; this shows that sound was compared.
    EXPECT_GT(energy, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, WideOpusPackets,
                         testing::Values(WideOpus{SONA_CODEC_OPUS_WB, 16000},
                                         WideOpus{SONA_CODEC_OPUS_FB, 48000}),
                         [](const auto &p) { return std::to_string(p.param.rate); });

}  // namespace
