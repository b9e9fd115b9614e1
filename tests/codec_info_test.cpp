// The codec query: what each codec of the build reports, against the
// packet format's table and against what the coder states do; and each
// codec's delay, measured on speech-like material, against the one it
// reports.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "robustness_support.hpp"
#include "sona.h"
#include "support/signals.hpp"

namespace {

struct Expected {
    int32_t id;
    const char *name;
    int32_t samples_per_frame;
    int32_t bytes_per_frame;
    int32_t bit_rate;
    int32_t variable_frames;
};

constexpr Expected kExpected[] = {
    {SONA_CODEC_LPC10, "lpc10", 180, 7, 2489, 0},
    {SONA_CODEC_LPC, "lpc", 160, 12, 4800, 0},
    {SONA_CODEC_GSM, "gsm", 160, 33, 13200, 0},
    {SONA_CODEC_ADPCM, "adpcm", 0, 0, 32000, 0},
    {SONA_CODEC_ULAW, "ulaw", 0, 0, 64000, 0},
    {SONA_CODEC_OPENLPC_1400, "openlpc-1400", 320, 7, 1400, 0},
    {SONA_CODEC_OPENLPC_1800, "openlpc-1800", 250, 7, 1792, 0},
    {SONA_CODEC_CELP_4500, "celp-4500", 240, 17, 4533, 0},
    {SONA_CODEC_CELP_3000, "celp-3000", 360, 17, 3022, 0},
    {SONA_CODEC_CELP_2300, "celp-2300", 480, 17, 2267, 0},
    {SONA_CODEC_VBR_LPC10, "vbr-lpc10", 180, 7, 2489, 1},
};

TEST(CodecInfo, EveryCarriedCodecMatchesThePacketFormat) {
    for (const Expected &e : kExpected) {
        SonaCodecInfo info{};
        if (!sonaCodecInfo(e.id, &info)) continue;  // module left out of this build
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(info.samples_per_frame, e.samples_per_frame);
        EXPECT_EQ(info.bytes_per_frame, e.bytes_per_frame);
        EXPECT_EQ(info.bit_rate, e.bit_rate);
        EXPECT_EQ(info.variable_frames, e.variable_frames);
        EXPECT_EQ(info.sample_rate, 8000);
        EXPECT_GE(info.delay_samples, 0);

        SonaEncState *enc = sonaNewEncState();
        EXPECT_EQ(sonaEncStateSetCodec(enc, e.id), e.samples_per_frame);
        sonaDeleteEncState(enc);
    }
}

TEST(CodecInfo, WidebandCodecsTellTheirRate) {
    struct Wide {
        int32_t id;
        const char *name;
        int32_t rate;
        int32_t samples_per_frame;
    };
    for (const Wide &w : {Wide{SONA_CODEC_OPUS_WB, "opus-wb", 16000, 320},
                          Wide{SONA_CODEC_OPUS_FB, "opus-fb", 48000, 960},
                          Wide{SONA_CODEC_G722, "g722", 16000, 0}}) {
        SonaCodecInfo info{};
        if (!sonaCodecInfo(w.id, &info)) continue;  // module left out of this build
        EXPECT_STREQ(info.name, w.name);
        EXPECT_EQ(info.sample_rate, w.rate) << w.name;
        EXPECT_EQ(info.samples_per_frame, w.samples_per_frame) << w.name;
    }
    for (const int id : sona::test::codecs_with_packets()) {
        SonaCodecInfo info{};
        ASSERT_EQ(sonaCodecInfo(id, &info), 1);
        if (id != SONA_CODEC_OPUS_WB && id != SONA_CODEC_OPUS_FB && id != SONA_CODEC_G722) {
            EXPECT_EQ(info.sample_rate, 8000) << info.name;
        }
    }
}

// Whether an encoder set to this id makes a packet of one block.
bool makes_packets(int32_t id) {
    SonaEncState *enc = sonaNewEncState();
    const int32_t frame = sonaEncStateSetCodec(enc, id);
    const std::vector<int16_t> block(frame > 0 ? static_cast<size_t>(frame) : 160, 1000);
    std::vector<uint8_t> packet(1024);
    const bool made =
        frame >= 0 && sonaPacketEncode(packet.data(), static_cast<int32_t>(block.size()),
                                       block.data(), 1024, nullptr, enc) > 0;
    sonaDeleteEncState(enc);
    return made;
}

TEST(CodecInfo, CarriedExactlyWhereEncodersMakePackets) {
    for (int32_t id = -1; id <= 256; ++id)
        EXPECT_EQ(sonaCodecInfo(id, nullptr) == 1, makes_packets(id)) << "id " << id;
    SonaCodecInfo untouched{"unchanged", 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(sonaCodecInfo(SONA_CODEC_SILENCE, &untouched), 0);
    EXPECT_STREQ(untouched.name, "unchanged");
    EXPECT_EQ(sonaCodecInfo(0, &untouched), 0);
}

// Samples a packet of `count` samples decodes to, for a fresh encoder and
// decoder of the codec.
int32_t decoded_count(int32_t codec, int32_t count) {
    SonaEncState *enc = sonaNewEncState();
    SonaDecState *dec = sonaNewDecState();
    sonaEncStateSetCodec(enc, codec);
    const std::vector<int16_t> block(static_cast<size_t>(count), 1000);
    std::vector<uint8_t> packet(8192);
    std::vector<int16_t> samples(8192);
    const int32_t n = sonaPacketEncode(packet.data(), count, block.data(), 8192, nullptr, enc);
    const int32_t m =
        n > 0 ? sonaPacketDecode(packet.data(), n, samples.data(), 8192, nullptr, dec) : 0;
    sonaDeleteEncState(enc);
    sonaDeleteDecState(dec);
    return m;
}

// Blocks of whole multiples come back whole; a block one sample past a
// multiple does not come back as it went in.
TEST(CodecInfo, BlockMultipleIsWhatAPacketTakes) {
    for (const int32_t id : sona::test::codecs_with_packets()) {
        SonaCodecInfo info{};
        ASSERT_EQ(sonaCodecInfo(id, &info), 1);
        SCOPED_TRACE(info.name);
        const int32_t multiple = info.block_multiple;
        ASSERT_GE(multiple, 1);
        if (info.samples_per_frame > 0) {
            EXPECT_EQ(multiple, info.samples_per_frame);
        }
        EXPECT_EQ(decoded_count(id, multiple), multiple);
        EXPECT_EQ(decoded_count(id, 2 * multiple), 2 * multiple);
        if (multiple > 1) {
            EXPECT_NE(decoded_count(id, multiple + 1), multiple + 1);
        }
    }
    SonaCodecInfo info{};
    ASSERT_EQ(sonaCodecInfo(SONA_CODEC_ADPCM, &info), 1);
    EXPECT_EQ(info.block_multiple, 2);
    ASSERT_EQ(sonaCodecInfo(SONA_CODEC_ULAW, &info), 1);
    EXPECT_EQ(info.block_multiple, 1);
}

TEST(CodecInfo, ByNameFindsEveryCarriedCodecInAnyCase) {
    for (const int32_t id : sona::test::codecs_with_packets()) {
        SonaCodecInfo info{};
        ASSERT_EQ(sonaCodecInfo(id, &info), 1);
        EXPECT_EQ(sonaCodecByName(info.name), id) << info.name;
        std::string upper = info.name;
        for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(sonaCodecByName(upper.c_str()), id) << upper;
    }
    for (const char *name : {"", "gsm ", " gsm", "gs", "gsmx", "silence", "8", "celp"})
        EXPECT_EQ(sonaCodecByName(name), -1) << '"' << name << '"';
    EXPECT_EQ(sonaCodecByName(nullptr), -1);
}

// Speech-like material with well-separated events: voiced syllables of
// changing pitch and length between pauses of changing length, in a pattern
// that does not repeat within the delays searched.
std::vector<int16_t> syllables() {
    std::vector<int16_t> s(800, 0);
    uint32_t seed = 1;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % range);
    };
    for (int k = 0; k < 40; ++k) {
        const int length = 480 + next(1600);
        const double f0 = 90 + next(150);
        const auto v = sona::test::vowel(f0, length / 8000.0, 6000);
        s.insert(s.end(), v.begin(), v.end());
        s.insert(s.end(), static_cast<size_t>(320 + next(1200)), int16_t{0});
    }
    return s;
}

std::vector<int16_t> round_trip(int32_t codec, const std::vector<int16_t> &in) {
    SonaEncState *enc = sonaNewEncState();
    SonaDecState *dec = sonaNewDecState();
    sonaEncStateSetCodec(enc, codec);
    const auto block = static_cast<size_t>(sona::test::block_length(codec));
    std::vector<uint8_t> packet(4096);
    std::vector<int16_t> samples(4096), out;
    for (size_t at = 0; at + block <= in.size(); at += block) {
        const int32_t n = sonaPacketEncode(packet.data(), static_cast<int32_t>(block),
                                           in.data() + at, 4096, nullptr, enc);
        const int32_t m = sonaPacketDecode(packet.data(), n, samples.data(), 4096, nullptr, dec);
        out.insert(out.end(), samples.begin(), samples.begin() + m);
    }
    sonaDeleteEncState(enc);
    sonaDeleteDecState(dec);
    return out;
}

// Mean magnitude over the last 20 ms (at `scale` times 8000 samples/s),
// sample by sample.
std::vector<int16_t> envelope(const std::vector<int16_t> &x, int scale) {
    const auto window = static_cast<size_t>(160 * scale);
    std::vector<int16_t> e(x.size());
    int64_t sum = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sum += std::abs(x[i]);
        if (i >= window) sum -= std::abs(x[i - window]);
        e[i] = static_cast<int16_t>(sum / static_cast<int64_t>(window));
    }
    return e;
}

class CodecDelay : public testing::TestWithParam<int32_t> {};

// Waveform coders (mu-law, ADPCM, GSM, CELP) keep the waveform, and their
// delay is found on it to the sample. Vocoders keep only the spectral
// envelope and the loudness; theirs is found on the loudness, to within
// 2 ms.
TEST_P(CodecDelay, MeasuredDelayIsTheReportedOne) {
    SonaCodecInfo info{};
    ASSERT_EQ(sonaCodecInfo(GetParam(), &info), 1);
    const int scale = sona::test::rate_scale(GetParam());
    const auto in = sona::test::at_codec_rate(syllables(), GetParam());
    const auto out = round_trip(GetParam(), in);
    constexpr int longest = 1000;  // samples at any rate: every delay is shorter
    const int on_waveform = sona::test::best_delay(in, out, longest);
    const double match = sona::test::snr_db(in, out, on_waveform);
    if (match > 1.0) {
        EXPECT_EQ(on_waveform, info.delay_samples);
    } else {
        const int on_loudness =
            sona::test::best_delay(envelope(in, scale), envelope(out, scale), longest);
        EXPECT_NEAR(on_loudness, info.delay_samples, 16 * scale);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecDelay, testing::ValuesIn(sona::test::codecs_with_packets()),
                         [](const testing::TestParamInfo<int32_t> &p) {
                             return sona::test::codec_test_name(p.param);
                         });

}  // namespace
