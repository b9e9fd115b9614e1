// The decoded level of every codec on spoken English: the RMS of the round
// trip lies in a window around the input's, and a decoder does not drive
// input below half scale to full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "robustness_support.hpp"
#include "sona.h"
#include "support/signals.hpp"
#include "support/speech.hpp"

namespace {

struct LevelWindow {
    int codec;
    double low_db, high_db;  // decoded RMS relative to the input's
};

// Waveform codecs follow the input closely. The vocoders reproduce each
// frame's spectral envelope and energy, not its waveform; LPC-10 sits a
// little below the input, and OpenLPC's gain quantiser rounds slightly up.
constexpr LevelWindow kWindows[] = {
    {SONA_CODEC_ULAW, -0.5, 0.5},         {SONA_CODEC_ADPCM, -1.0, 1.0},
    {SONA_CODEC_GSM, -2.0, 1.0},          {SONA_CODEC_LPC, -6.0, 1.0},
    {SONA_CODEC_LPC10, -6.0, 1.0},        {SONA_CODEC_VBR_LPC10, -6.0, 1.0},
    {SONA_CODEC_OPENLPC_1400, -6.0, 3.0}, {SONA_CODEC_OPENLPC_1800, -6.0, 3.0},
    {SONA_CODEC_CELP_4500, -6.0, 1.0},    {SONA_CODEC_CELP_3000, -6.0, 1.0},
    {SONA_CODEC_CELP_2300, -6.0, 1.0},    {SONA_CODEC_OPUS, -2.0, 1.0},
    {SONA_CODEC_CODEC2_3200, -6.0, 1.0},  {SONA_CODEC_CODEC2_2400, -6.0, 1.0},
    {SONA_CODEC_CODEC2_1200, -6.0, 1.0},  {SONA_CODEC_CODEC2_700C, -6.0, 1.0},
    {SONA_CODEC_OPUS_WB, -2.0, 1.0},      {SONA_CODEC_OPUS_FB, -2.0, 1.0},
    {SONA_CODEC_G722, -1.0, 1.0},
};

std::vector<int16_t> round_trip(int codec, const std::vector<int16_t> &in) {
    SonaEncState *enc = sonaNewEncState();
    SonaDecState *dec = sonaNewDecState();
    const int block = sona::test::block_length(codec);
    sonaEncStateSetCodec(enc, codec);
    std::vector<int16_t> out;
    std::vector<uint8_t> packet(4096);
    std::vector<int16_t> pcm(8192);
    for (size_t at = 0; at + block <= in.size(); at += block) {
        const int n = sonaPacketEncode(packet.data(), block, in.data() + at,
                                       static_cast<int>(packet.size()), nullptr, enc);
        const int m = sonaPacketDecode(packet.data(), n, pcm.data(), static_cast<int>(pcm.size()),
                                       nullptr, dec);
        out.insert(out.end(), pcm.begin(), pcm.begin() + m);
    }
    sonaDeleteEncState(enc);
    sonaDeleteDecState(dec);
    return out;
}

TEST(DecodedLevel, StaysNearTheInputLevelForEveryCodec) {
    // Speech at an ordinary level, its peaks below half scale. Synthetic
    // vowels would not do: their pulse excitation is far peakier than a
    // voice's, and the vocoders' energy matching reads it differently.
    const std::vector<int16_t> in = sona::test::espeak_speech(12000);
    if (in.empty()) GTEST_SKIP() << "espeak-ng is not installed";

    for (int codec : sona::test::codecs_with_packets()) {
        const LevelWindow *w = nullptr;
        for (const LevelWindow &c : kWindows)
            if (c.codec == codec) w = &c;
        ASSERT_NE(w, nullptr) << "no level window for codec " << codec;
        const std::vector<int16_t> at_rate = sona::test::at_codec_rate(in, codec);
        const double in_rms = sona::test::rms(at_rate);
        const std::vector<int16_t> out = round_trip(codec, at_rate);
        ASSERT_FALSE(out.empty()) << codec;
        const double db = 20.0 * std::log10(sona::test::rms(out) / in_rms);
        EXPECT_GE(db, w->low_db) << "codec " << codec;
        EXPECT_LE(db, w->high_db) << "codec " << codec;
        int full_scale = 0;
        for (int16_t s : out) full_scale += s == 32767 || s <= -32767;
        EXPECT_EQ(full_scale, 0) << "codec " << codec;
    }
}

}  // namespace
