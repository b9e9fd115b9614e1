// G.722 packets through the packet layer: block rules, round trips with and
// without keys and sequence numbers, the decoder's rate, payloads that
// spandsp and ffmpeg decode directly to the same samples, and concealment
// at 16000 samples/s.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "codecs/g722/spandsp_g722.hpp"
#include "packet_support.hpp"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

constexpr int kRate = 16000;

// Two seconds of voiced sound at 16000 samples/s: a 140 Hz buzz with its
// harmonics up to 7 kHz, rising and falling in level.
std::vector<int16_t> wideband_voice() {
    std::vector<int16_t> x(2 * kRate);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        // The last harmonic is h = 49 at 6860 Hz, since 140 * 50 is not below 7000; all of them
        // stay under the 8000 Hz that this rate can carry.
        for (int h = 1; 140.0 * h < 7000.0; ++h)
            v += std::sin(2 * std::numbers::pi * 140.0 * h * t) / h;
        // The level swings between 0.2 and 1.0 once a second. The harmonic sum stays below 2, so
        // samples stay within 8000 and the cast cannot overflow.
        x[i] = static_cast<int16_t>(4000.0 * v * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * t)));
    }
    return x;
}

// Sets the encoder to G.722 before each test and supplies the voice signal. Encoder and decoder
// keep their state between calls within a test, so the order of encode and decode calls shapes the
// results.
class G722Packets : public sona::test::PacketTest {
protected:
    static constexpr std::array<uint8_t, 16> kSalt = {1, 2, 3, 4, 5, 6, 7, 8,
                                                      8, 7, 6, 5, 4, 3, 2, 1};
    std::vector<int16_t> voice = wideband_voice();

    // The 0 is a success that names no fixed block length; GSM returns 160 from the same call
    // further down.
    void SetUp() override { ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_G722), 0); }

    std::vector<int16_t> block(size_t at, size_t count) const {
        return {voice.begin() + static_cast<long>(at),
                voice.begin() + static_cast<long>(at + count)};
    }
    // The payloads of 20 ms packets over the whole signal, without sequence numbers.
    std::vector<std::vector<uint8_t>> payloads() {
        // Without a sequence number or a key the header is the codec byte alone, which is why
        // dropping one byte below leaves the bare payload. The setting stays off for the rest of
        // the test.
        sona_state.use_sequence = 0;
        std::vector<std::vector<uint8_t>> out;
        // 32000 samples give 100 packets. They are coded in order by one encoder, so the payloads
        // joined together form a single continuous G.722 stream.
        for (size_t at = 0; at + 320 <= voice.size(); at += 320) {
            const auto packet = encode(block(at, 320));
            out.emplace_back(packet.begin() + 1, packet.end());
        }
        return out;
    }
};

TEST_F(G722Packets, EvenBlocksOfAnyLengthRoundTrip) {
    sona::Key key("g722 pass phrase", kSalt);
    for (int sequence : {0, 1})
        for (const SonaKey *k : std::array<const SonaKey *, 2>{nullptr, key.get()})
            for (size_t count : {4u, 160u, 320u, 960u}) {
                SCOPED_TRACE(testing::Message()
                             << count << " samples, sequence " << sequence << (k ? ", keyed" : ""));
                sona_state.use_sequence = sequence;
                const auto packet = encode(block(0, count), k);
                // One codec byte, two more for a sequence number and four more with a key. The
                // payload holds two samples per byte, so 960 samples with both options give 7 +
                // 480 = 487 bytes.
                const size_t header = (sequence ? 3 : 1) + (k ? 4 : 0);
                ASSERT_EQ(packet.size(), header + count / 2);
                EXPECT_EQ(packet[0] & SONA_PACKET_CODEC_MASK, SONA_CODEC_G722);
                EXPECT_EQ(sonaPacketIsVoice(packet.data(), static_cast<int>(packet.size())), 1);
                EXPECT_EQ(decode(packet, k).size(), count);
            }
}

TEST_F(G722Packets, OddBlocksDropTheirLastSampleAndSingleSamplesMakeNoPacket) {
    sona_state.use_sequence = 0;
    // 321 samples are coded as 320, which makes 160 payload bytes after the codec byte.
    EXPECT_EQ(encode(block(0, 321)).size(), 1u + 160u);
    EXPECT_TRUE(encode(block(0, 1)).empty());
    EXPECT_TRUE(encode({}).empty());
}

TEST_F(G722Packets, DecoderTellsTheRateOfWhatItWrote) {
    // A decoder that has not decoded anything yet reports 8000.
    EXPECT_EQ(sonaDecStateSampleRate(dec), 8000);
    decode(encode(block(0, 320)));
    EXPECT_EQ(sonaDecStateSampleRate(dec), kRate);
    SonaEncState *gsm = sonaNewEncState();
    ASSERT_EQ(sonaEncStateSetCodec(gsm, SONA_CODEC_GSM), 160);
    std::vector<uint8_t> packet(64);
    const std::vector<int16_t> narrow(160, 500);
    const int n = sonaPacketEncode(packet.data(), 160, narrow.data(), 64, nullptr, gsm);
    sonaDeleteEncState(gsm);
    packet.resize(static_cast<size_t>(n));
    EXPECT_EQ(decode(packet).size(), 160u);
    // The rate follows the latest packet, so a caller has to ask again after each decode when the
    // codec may change.
    EXPECT_EQ(sonaDecStateSampleRate(dec), 8000);
    EXPECT_EQ(sonaDecStateSampleRate(nullptr), 0);
}

TEST_F(G722Packets, CodecInfoDescribesIt) {
    SonaCodecInfo info{};
    ASSERT_EQ(sonaCodecInfo(SONA_CODEC_G722, &info), 1);
    EXPECT_STREQ(info.name, "g722");
    EXPECT_EQ(info.samples_per_frame, 0);
    EXPECT_EQ(info.bit_rate, 64000);
    EXPECT_EQ(info.sample_rate, kRate);
}

TEST_F(G722Packets, PayloadsAreWhatSpandspCodesAndDecodesAlike) {
    // The direct coder and decoder run beside the packet layer from the first sample on. Both keep
    // adaptive state, so one differing packet would also disturb the comparisons after it.
    g722_encode_state_t *direct_enc = g722_encode_init(nullptr, 64000, 0);
    g722_decode_state_t *direct_dec = g722_decode_init(nullptr, 64000, 0);
    ASSERT_TRUE(direct_enc && direct_dec);
    size_t at = 0;
    for (const auto &payload : payloads()) {
        std::array<uint8_t, 160> bytes;
        ASSERT_EQ(g722_encode(direct_enc, bytes.data(), voice.data() + at, 320), 160);
        EXPECT_EQ(payload, std::vector<uint8_t>(bytes.begin(), bytes.end())) << "at " << at;
        std::array<int16_t, 320> expected;
        ASSERT_EQ(g722_decode(direct_dec, expected.data(), payload.data(), 160), 320);
        // Puts the one-byte header back, so that the packet layer decodes the same payload that
        // spandsp just did.
        std::vector<uint8_t> packet{SONA_CODEC_G722};
        packet.insert(packet.end(), payload.begin(), payload.end());
        EXPECT_EQ(decode(packet), std::vector<int16_t>(expected.begin(), expected.end()));
        at += 320;
    }
    g722_encode_free(direct_enc);
    g722_decode_free(direct_dec);
}

// ffmpeg's own G.722 decoder, reading the payloads as a raw G.722 stream.
std::vector<int16_t> ffmpeg_decode(const std::vector<std::vector<uint8_t>> &payloads) {
    char name[] = "/tmp/sona-g722-XXXXXX";
    const int fd = mkstemp(name);
    // An empty result cannot equal the samples it is compared with, so a failure here fails the
    // test instead of passing unnoticed.
    if (fd < 0) return {};
    // A short write ends the loop and leaves a truncated file; ffmpeg then yields fewer samples
    // and the comparison fails.
    for (const auto &p : payloads)
        if (write(fd, p.data(), p.size()) != static_cast<ssize_t>(p.size())) break;
    close(fd);
    const std::string command = std::string("ffmpeg -v error -f g722 -i ") + name +
                                " -f s16le -acodec pcm_s16le - 2>/dev/null";
    std::vector<int16_t> out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        std::array<int16_t, 4096> chunk;
        // Reads items of two bytes, so n counts samples. The s16le output is taken as int16_t
        // directly, which needs a little-endian host.
        for (size_t n; (n = std::fread(chunk.data(), 2, chunk.size(), pipe)) > 0;)
            out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        // If ffmpeg reports an error, whatever it wrote before is dropped rather than compared.
        if (pclose(pipe) != 0) out.clear();
    }
    std::remove(name);
    return out;
}

TEST_F(G722Packets, FfmpegDecodesThePayloadsAlike) {
    // The shell returns the status of grep, the last command in the pipe, so a missing ffmpeg and
    // one without the decoder both lead to the skip.
    if (std::system("ffmpeg -hide_banner -decoders 2>/dev/null | grep -q g722") != 0)
        GTEST_SKIP() << "ffmpeg with a G.722 decoder is not installed";
    const auto all = payloads();
    std::vector<int16_t> ours;
    for (const auto &payload : all) {
        std::vector<uint8_t> packet{SONA_CODEC_G722};
        packet.insert(packet.end(), payload.begin(), payload.end());
        const auto samples = decode(packet);
        ours.insert(ours.end(), samples.begin(), samples.end());
    }
    // ffmpeg reads the payloads as one stream without packet borders, so equality also shows that
    // our decoder carries its state across packets.
    EXPECT_EQ(ffmpeg_decode(all), ours);
}

TEST_F(G722Packets, LostPacketIsConcealedAtTheCodecsRate) {
    // A stand-in of a 20 ms packet carries the 140 Hz pitch on: at 16000
    // samples/s its periods repeat every 114 samples, not 57.
    const auto all = payloads();
    std::vector<int16_t> out;
    // 25 packets are 8000 samples, half a second of steady pitch for the concealment to draw on.
    for (size_t i = 0; i < 25; ++i) {
        std::vector<uint8_t> packet{SONA_CODEC_G722};
        packet.insert(packet.end(), all[i].begin(), all[i].end());
        const auto samples = decode(packet);
        out.insert(out.end(), samples.begin(), samples.end());
    }
    std::vector<int16_t> stand_in(1024);
    // There is room for 1024 samples, but only 320 are written, the length of the packets decoded
    // before.
    ASSERT_EQ(sonaPacketConceal(stand_in.data(), 1024, dec), 320);
    stand_in.resize(320);
    const double level = sona::test::rms(stand_in);
    EXPECT_GT(level, 0.5 * sona::test::rms(std::span(out).last(320)));
    // Correlates the first 160 samples with themselves shifted by lag. The sum is not normalised,
    // so longer lags add up fewer products.
    const auto period = [&](int lag) {
        double c = 0;
        for (size_t i = 0; i + static_cast<size_t>(lag) < 160; ++i)
            c += static_cast<double>(stand_in[i]) * stand_in[i + static_cast<size_t>(lag)];
        return c;
    };
    // At lag 114 only 46 of the 160 products remain, so the bound is scaled by 46 / 160 and comes
    // to 0.23 of period(0).
    EXPECT_GT(period(114), 0.8 * period(0) * (160.0 - 114.0) / 160.0);
    // Full level for 10 ms, nothing left from 60 ms on.
    std::vector<int16_t> rest;
    // The block above covered the first 20 ms, so these four run from 20 to 100 ms. Sample 640 of
    // rest therefore lies at 60 ms, from where silence is required.
    for (int i = 0; i < 4; ++i) {
        std::vector<int16_t> more(320);
        ASSERT_EQ(sonaPacketConceal(more.data(), 320, dec), 320);
        rest.insert(rest.end(), more.begin(), more.end());
    }
    EXPECT_GT(sona::test::rms(std::span(rest).subspan(0, 320)), 0.0);
    EXPECT_TRUE(std::all_of(rest.begin() + 640, rest.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
